/*
 * Joins an error's parts into one printable line, and loads a whole file as raw bytes.
 */
#include "assets/read_error.h"

#include <fstream>
#include <iterator>

namespace mode13 {

std::string format_read_error(const ReadError& error) {
    std::string line = error.file;
    if (!error.place.empty()) {
        line += ": " + error.place;
    }
    line += ": " + error.fault;
    return line;
}

std::optional<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    std::error_code ec;
    // Some systems let a directory open as a stream; passing ec makes a failed query return false
    // instead of throwing.
    if (std::filesystem::is_directory(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace mode13
