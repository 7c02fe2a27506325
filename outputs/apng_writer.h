// Animated PNG: the frames kept as palette indices under one palette, so
// they come back exactly, each lasting 1 / rate seconds as a fraction
// (a 14.5 fps loop: 2/29 s a frame). The first frame is the PNG's own
// image, which viewers without animation show; each later one holds only
// the rectangle that changed, drawn over the frame before. Made in memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/fault.h"
#include "outputs/image_shape.h"
#include "math/screen.h"
#include "outputs/video_stream.h"

namespace mode13 {

struct ApngWriter {
    std::string name;  // the file in a fault
    ImageShape shape;
    RateFraction rate;
    std::vector<uint8_t> frames;  // each frame's control chunk and data chunks, one after another
    uint32_t sequence = 0;        // of the next control or data chunk
    long count = 0;
    std::vector<uint8_t> previous;  // the last frame, shaped
    std::array<uint8_t, palette_size> dac{};
    std::optional<Fault> error;
};

void apng_start(ApngWriter& writer, const std::string& name, ImageShape shape, RateFraction rate);
void apng_add_frame(ApngWriter& writer, std::span<const uint8_t> pixels,
                    std::span<const uint8_t, palette_size> dac);
// The whole file, or the first fault met.
std::optional<Fault> apng_finish(ApngWriter& writer, std::vector<uint8_t>& bytes);

}  // namespace mode13
