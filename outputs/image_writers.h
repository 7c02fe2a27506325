// Presented frames as image files: indexed PNG through libpng, animated GIF
// through giflib. Palette components arrive as the display holds them
// (0..63) and are widened to 8 bits. Frames can be enlarged with nearest
// pixels and stretched to the 4:3 shape of a VGA monitor.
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
#include "outputs/image_shape.h"

namespace mode13 {

// An 8-bit indexed PNG of width x height pixels, made in memory into bytes,
// with the palette index transparent, when given, marked so by tRNS; the
// fault names the file as name.
std::optional<Fault> encode_indexed_png(const std::string& name, std::span<const uint8_t> pixels, int width,
                                        int height, std::span<const uint8_t, palette_size> dac,
                                        std::optional<uint8_t> transparent, std::vector<uint8_t>& bytes);

// The same of a shaped frame.
std::optional<Fault> encode_png_frame(const std::string& name, std::span<const uint8_t> pixels,
                                      ImageShape shape, std::span<const uint8_t, palette_size> dac,
                                      std::vector<uint8_t>& bytes,
                                      std::optional<uint8_t> transparent = std::nullopt);

// The same written through an output (outputs/output_file.h); the fault names
// the file.
std::optional<Fault> write_png_frame(const std::filesystem::path& path, std::span<const uint8_t> pixels,
                                     ImageShape shape, std::span<const uint8_t, palette_size> dac,
                                     std::optional<uint8_t> transparent = std::nullopt);

// The smallest rectangle that holds every pixel where two frames of the
// same size differ; a single pixel when they are the same (a frame of an
// animation still needs an image).
struct Rectangle {
    int left, top, width, height;
};
Rectangle changed_area(const std::vector<uint8_t>& now, const std::vector<uint8_t>& before, int width,
                       int height);

// An animated, looping GIF written frame by frame into an output, or into
// bytes in memory, which must outlive it. Nothing is written before the first frame, so a run
// that presents none leaves the output empty. After the first frame each
// one holds only the rectangle that changed, its unchanged pixels
// transparent where an index is free for that.
struct GifFile;
struct OutputFile;
struct GifWriter {
    GifFile* gif = nullptr;
    OutputFile* out = nullptr;
    std::vector<uint8_t>* memory = nullptr;  // when not written to an output
    std::string name;                        // the file in a fault
    ImageShape shape;
    long rate = 3000;  // hundredths of a frame a second
    long frames = 0;   // frames written
    std::vector<uint8_t> previous;  // the last frame written, shaped
    std::array<uint8_t, palette_size> previous_dac{};
    std::optional<Fault> error;

    GifWriter() = default;
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;
    ~GifWriter();
};

void gif_start(GifWriter& writer, OutputFile& out, long rate, ImageShape shape);
// The same into bytes, for a file named name.
void gif_start_in_memory(GifWriter& writer, std::vector<uint8_t>& bytes, const std::string& name, long rate,
                         ImageShape shape);
// With transparent, the pixels of that palette index show what lies behind
// the GIF: the frame is then drawn whole and taken away before the next.
void gif_add_frame(GifWriter& writer, std::span<const uint8_t> pixels,
                   std::span<const uint8_t, palette_size> dac,
                   std::optional<uint8_t> transparent = std::nullopt);
// Finishes the GIF (when a frame was written); the first fault met on the
// way, if any.
std::optional<Fault> gif_close(GifWriter& writer);

}  // namespace mode13
