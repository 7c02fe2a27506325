// The files a command writes, wherever the user points them:
//
// - "-" is standard output, and /dev/stdout, /dev/stderr, /dev/fd/N and
//   /proc/self/fd/N (bash's >(cmd)) are that descriptor itself: written in
//   place, from where the descriptor stands.
// - A path that exists and is not a regular file (a FIFO, a character or
//   block device, a socket) is opened and written in place; it is never
//   replaced, removed or renamed over.
// - A symbolic link stays a link: the file it finally points to is replaced.
// - A regular file, or none yet, is written under a temporary name of its
//   own beside it and renamed into place once it is complete. A replaced
//   file keeps its permission bits; a new one gets 0666 less the umask.
//
// A write that fails gives one fault naming the file with the system's
// reason, and the temporary is removed, so the old file stays as it was. A
// write to a pipe whose reader has gone notes SIGPIPE (outputs/interrupt.h),
// so that the run ends quietly. A pending signal stops every write and
// keeps every file from being put in place; the fault then says
// "interrupted", and the command says nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/fault.h"

namespace mode13 {

struct OutputFile {
    std::filesystem::path path;       // as the user named it; faults name it
    std::filesystem::path target;     // the file replaced: path, or where its links end
    std::filesystem::path temporary;  // beside target until put in place; empty when written in place
    int fd = -1;
    std::vector<uint8_t> buffer;  // bytes not yet written
    std::optional<Fault> error;   // the first fault; nothing more is written after it
    int registration = -1;        // the temporary's handle in outputs/interrupt.h

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // a temporary never put in place is removed
};

// Opens the output for path as above. A FIFO without a reader waits for one;
// a signal ends the wait at once.
std::optional<Fault> output_open(OutputFile& out, const std::filesystem::path& path);
// Buffers the bytes and writes them out in large blocks (small ones for an
// output written in place); a large piece, such as a frame, with nothing
// buffered before it is written at once, so that a reader gets each frame
// as it comes.
// After a fault it does nothing; the fault is kept in out.error.
void output_write(OutputFile& out, std::span<const uint8_t> bytes);
// Writes out what is buffered and closes the file; a temporary stays where
// it is. Gives the first fault met since the output was opened.
std::optional<Fault> output_finish(OutputFile& out);
// Finishes the output and puts it in place.
std::optional<Fault> output_commit(OutputFile& out);
// Finishes every output and puts them in place together or not at all.
// Each old file is kept under a name of its own until all are in; when one
// cannot be put in place, the ones already renamed get their old files
// back (or are removed when there was none). Outputs written in place have
// had their bytes already. With a lock_folder, a lock on it (flock) is held
// meanwhile, so that other runs putting their own group into that folder
// wait for this one, and the folder never holds files of both.
std::optional<Fault> output_commit_group(std::span<OutputFile* const> outs,
                                         const std::optional<std::filesystem::path>& lock_folder = std::nullopt);

// The bytes of one file, named within a folder.
struct NamedBytes {
    std::string name;
    std::span<const uint8_t> bytes;
};

// The bytes of a text.
inline std::span<const uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The folders of dir that do not exist yet, innermost first: the ones to
// remove again when what was to go into them fails.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& dir);

// One whole file, through an output as above.
std::optional<Fault> write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);
// Files that belong together (a character's three) written into dir, made
// with its parents when missing, and put in place as one group. On a fault
// the folders it made are removed again.
std::optional<Fault> write_files_together(const std::filesystem::path& dir, std::span<const NamedBytes> files);

}  // namespace mode13
