// mode13-tool import reads the model in a child process, the model reader
// (mode13-import-worker, see import/worker_protocol.h), under limits of
// time and memory: a crash, a hang or a memory blow-up inside assimp ends
// the child, and the tool says in one line what happened to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "assets/fault.h"
#include "import/import.h"

namespace mode13 {

struct ReaderLimits {
    long seconds = 120;   // wall-clock time from start to reply
    uint64_t memory = 0;  // bytes; 0: half of the machine's memory
};

// Runs the model reader over options and gives the character it made, or
// the fault it met, or what became of it ("the model reader crashed
// (segmentation fault)", "... took longer than 120 s", "... needed more
// than 4 GiB"). The reader is found beside the running program first, then
// where it is installed (the libexec folder beside the program's bin).
std::optional<Fault> read_model(const import::ImportOptions& options, const ReaderLimits& limits,
                                import::ImportedCharacter& character);

// Runs this program as the model reader instead of looking for it (the
// tests, which drive the tool in their own process, name the build's).
void set_model_reader_program(const std::filesystem::path& program);

// Half of the machine's memory, the default limit.
// The least the limit may be: the reader with assimp takes tens of MiB
// before it reads a byte of the model.
constexpr uint64_t smallest_reader_memory = uint64_t{64} << 20;
uint64_t default_reader_memory();

// A size as "512M", "4G", "65536" (bytes) or with K; none when it is not one.
std::optional<uint64_t> parse_memory_size(const std::string& text);
// A size for people: "4 GiB", "7.7 GiB", "512 MiB".
std::string memory_size_text(uint64_t bytes);

}  // namespace mode13
