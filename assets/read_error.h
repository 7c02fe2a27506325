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
    std::string file;   // as the caller named it; empty when no file is meant
    std::string place;  // "byte 1234", "line 12", or empty when the whole file is meant
    std::string fault;  // what is wrong, in a few words
};

// "FILE: PLACE: FAULT" (or "FILE: FAULT" without a place), one line.
std::string format_read_error(const ReadError& error);

// The whole file in one read into a buffer of its size. A file that cannot
// be opened or read gives "cannot be opened: " and the system's reason
// ("No such file or directory", "Is a directory", "Permission denied").
std::optional<ReadError> read_file_bytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

}  // namespace mode13
