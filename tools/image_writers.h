// Presented frames as image files: indexed PNG through libpng, animated GIF
// through giflib. Palette components arrive as the display holds them
// (0..63) and are widened to 8 bits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"

namespace mode13 {

// A 320 x 200 frame as an 8-bit indexed PNG; a message when it fails.
std::optional<std::string> write_png_frame(const std::filesystem::path& path,
                                           std::span<const uint8_t, screen_size> frame,
                                           std::span<const uint8_t, palette_size> dac);

// An animated, looping GIF written frame by frame.
struct GifFile;
struct GifWriter {
    GifFile* gif = nullptr;
    int delay_centiseconds = 3;
    std::string name;
    std::optional<std::string> error;

    GifWriter() = default;
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;
    ~GifWriter();
};

std::optional<std::string> gif_open(GifWriter& writer, const std::filesystem::path& path, double fps);
void gif_add_frame(GifWriter& writer, std::span<const uint8_t, screen_size> frame,
                   std::span<const uint8_t, palette_size> dac);
// Finishes the file; a message when anything on the way failed.
std::optional<std::string> gif_close(GifWriter& writer);

}  // namespace mode13
