// The 8-bit PCX picture: a 128-byte header, run-length-coded rows from byte
// 128, and a 256-colour palette in the last 768 bytes behind a 0x0C mark.
// The picture is the background of every frame and the texture of every
// face. Reading and decoding touch no display: start-up uploads the palette
// between decoding the palette and decoding the pixels.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/fault.h"
#include "math/screen.h"

namespace mode13 {

constexpr int pcx_header_size = 128;

// A picture file that passed every check: an 8-bit, one-plane, run-length
// coded PCX of 320 x 200 with its 256-colour palette at the end. Only
// parse_pcx_picture makes one, so holding one means the checks were passed.
class PcxPicture {
public:
    const std::string& name() const { return name_; }
    std::span<const uint8_t> bytes() const { return bytes_; }

private:
    PcxPicture(std::string name, std::vector<uint8_t> bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}
    friend std::optional<Fault> parse_pcx_picture(std::vector<uint8_t> bytes, const std::string& file_label,
                                                      std::optional<PcxPicture>& picture);
    std::string name_;
    std::vector<uint8_t> bytes_;
};

// Checks the bytes and, when they pass, makes them a picture; file_label
// names them in a fault.
std::optional<Fault> parse_pcx_picture(std::vector<uint8_t> bytes, const std::string& file_label,
                                           std::optional<PcxPicture>& picture);
// The same for a file; one that cannot be opened is a fault too.
std::optional<Fault> read_pcx_picture(const std::filesystem::path& path, std::optional<PcxPicture>& picture);

// The palette of the last 768 bytes, each byte shifted to the display's 0..63.
void decode_pcx_palette(const PcxPicture& picture, std::array<uint8_t, palette_size>& out);
// The 320 x 200 pixels.
void decode_pcx_pixels(const PcxPicture& picture, std::vector<uint8_t>& out);

// The run-length decoding itself, for rows of any width and height, from
// byte 128 on. Each row takes exactly width pixels: a run that reaches past
// the row end is cut there. Bytes past the end of the file read as 255, so
// pixel data cut short completes the picture with index 255.
void decode_pcx_rows(std::span<const uint8_t> bytes, int width, int height, std::vector<uint8_t>& out);

}  // namespace mode13
