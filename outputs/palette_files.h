// Frames with their colours and the palette on its own, for programs that
// take neither palette indices nor this viewer's palette: rgb24 frames
// (ffmpeg's rawvideo) and palette files of GIMP (.gpl), JASC (.pal) and
// Adobe (.act). Components are widened from the display's 0..63 to 8 bits
// as the PNGs widen them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "math/screen.h"

namespace mode13 {

// The frame as 320 x 200 x 3 bytes, red, green and blue of each pixel.
std::vector<uint8_t> rgb_frame(std::span<const uint8_t, screen_size> frame,
                               std::span<const uint8_t, palette_size> dac);

// The ending of a file's name in lower case, with its dot (".gpl"): the
// outputs whose kind comes from the name read it.
std::string lowercase_extension(const std::filesystem::path& path);

enum class PaletteFormat { gpl, jasc, act };

// The format a file's name asks for (.gpl, .pal, .act in any case); none
// for another name.
std::optional<PaletteFormat> palette_format_for(const std::filesystem::path& path);

// The bytes of the palette file.
std::vector<uint8_t> palette_file(PaletteFormat format, std::span<const uint8_t, palette_size> dac);

}  // namespace mode13
