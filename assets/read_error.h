// What a reader hands back when it meets a file it will not take: the file,
// the place in it and the fault. Only a program's entry prints it and exits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mode13 {

struct ReadError {
    std::string file;   // as the caller named it
    std::string place;  // "byte 1234", "line 12", or empty when the whole file is meant
    std::string fault;  // what is wrong, in a few words
};

// "FILE: PLACE: FAULT" (or "FILE: FAULT" without a place), one line.
std::string format_read_error(const ReadError& error);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace mode13
