// How mode13-tool import and its model reader, mode13-import-worker, talk.
// The worker runs assimp over a model from anywhere in a process of its
// own, so that a crash, a hang or a memory blow-up inside assimp ends the
// worker and not the tool. It takes the import's options as its arguments
// and hands back on descriptor 3 either the character it made or the fault
// it met, in a length-prefixed binary reply. The tool treats that reply as
// untrusted input: every size is checked against a bound before anything
// is taken from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/fault.h"
#include "import/import.h"
#include "import/import_options.h"

// Whether this build runs with the address sanitizer, whose shadow memory
// cannot live under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
#define MODE13_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODE13_ADDRESS_SANITIZER 1
#endif
#endif

namespace mode13::import {

constexpr const char* worker_program = "mode13-import-worker";
// The descriptor the worker writes its reply on; its stdin, stdout and
// stderr are /dev/null.
constexpr int worker_reply_fd = 3;

// The worker's exit status: 0 once its reply is written, otherwise one of
// these.
constexpr int worker_usage_status = 2;   // arguments it does not understand, or no reply descriptor
constexpr int worker_memory_status = 3;  // an allocation failed: the memory limit was reached
constexpr int worker_failed_status = 4;  // it stopped for another reason before its reply was out
constexpr int worker_exec_status = 127;  // the program could not be started

// The worker's arguments (argv[1] on) for options, and options back from
// them: one "--name value" pair for each option given (import_options.h),
// in any order.
std::vector<std::string> worker_arguments(const ImportOptions& options);
// None when the arguments are understood; otherwise what is wrong.
std::optional<std::string> parse_worker_arguments(std::span<const std::string> args, ImportOptions& options);

struct WorkerReply {
    std::optional<Fault> fault;   // the import's fault; the character is empty then
    ImportedCharacter character;  // what was made, when there is no fault
};

// Bounds of a reply. Each file at most what the viewer reads (the bound of
// read_file_bytes); each line of text far beyond any path or message.
constexpr size_t largest_reply_file = size_t{256} << 20;
constexpr size_t largest_reply_line = size_t{64} << 10;
constexpr size_t most_reply_notes = 64;
// --list: a line for each clip and each mesh of a model, and a few more.
constexpr size_t most_listing_lines = 1024;
constexpr size_t largest_reply =
    3 * largest_reply_file + (most_reply_notes + most_listing_lines + 4) * (largest_reply_line + 4) + 1024;

// The reply as bytes. Lines longer than their bound are cut (never inside
// a UTF-8 character) and control characters in them (C0, DEL, and the C1
// ones U+0080 to U+009F, which a terminal obeys too) become '?', so that a
// reply the tool refuses is never one an honest worker sends. A file above
// its bound must not be given (the worker says so in a fault instead).
std::vector<uint8_t> encode_reply(const WorkerReply& reply);
// None when bytes are exactly one reply within every bound; otherwise what
// is wrong, and reply is left empty.
std::optional<std::string> decode_reply(std::span<const uint8_t> bytes, WorkerReply& reply);

}  // namespace mode13::import
