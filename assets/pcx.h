// The 8-bit PCX picture: palette from the last 768 bytes, run-length-coded
// rows from byte 128. The picture is the background of every frame and the
// texture of every face.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/read_error.h"

namespace mode13 {

constexpr int picture_width = 320;
constexpr int picture_height = 200;
constexpr int picture_size = picture_width * picture_height;
constexpr int pcx_header_size = 128;
constexpr int palette_size = 768;  // 256 entries of red, green, blue

// 256 entries of red, green, blue, each 0..63, as last read.
extern std::array<uint8_t, palette_size> palette;
// One palette index per pixel, rows top to bottom; empty until a picture is read.
extern std::vector<uint8_t> picture_pixels;

// A picture file read into memory and checked, but not yet decoded: the
// loader checks every file before the display is touched, and decoding
// uploads the palette, which needs the display.
struct PcxFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Refuses a file that cannot be read, is shorter than header and palette, or
// whose size is not 320 x 200.
std::optional<ReadError> load_pcx_file(const std::filesystem::path& path, PcxFile& file);
std::optional<ReadError> check_pcx_bytes(const std::string& name, std::span<const uint8_t> bytes);

// Decodes a checked file: fills palette (shifted to 0..63), uploads it, then
// decodes the pixels into picture_pixels. Bytes past the end of the file read
// as 255, so a file cut short completes the picture with index 255.
void read_pcx_picture(const PcxFile& file);

// The decoding itself, for any width and height, without touching the
// display or the globals.
void decode_pcx_pixels(std::span<const uint8_t> bytes, int width, int height,
                       std::vector<uint8_t>& pixels);

}  // namespace mode13
