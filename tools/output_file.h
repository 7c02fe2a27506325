// A file that a command writes: made beside its final name and put in
// place only when it is complete, so a run that fails leaves the path as it
// was. Created with the usual permissions (0666 less the umask).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "assets/fault.h"

namespace mode13 {

struct OutputFile {
    std::filesystem::path path;       // where it ends up
    std::filesystem::path temporary;  // where it is written meanwhile
    int fd = -1;
    std::vector<uint8_t> buffer;  // bytes not yet written: large blocks go out at once
    std::optional<Fault> error;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // an output never committed is removed
};

std::optional<Fault> output_open(OutputFile& out, const std::filesystem::path& path);
void output_write(OutputFile& out, std::span<const uint8_t> bytes);
// Hands the descriptor over to a writer that closes it itself (giflib).
int output_release_fd(OutputFile& out);
// Writes what is buffered, closes and moves the file to its name.
std::optional<Fault> output_commit(OutputFile& out);

}  // namespace mode13
