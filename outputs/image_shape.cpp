/*
 * Enlarges palette-index frames by repeating pixels, and derives GIF delays from rounded frame end
 * times.
 */
#include "outputs/image_shape.h"

namespace mode13 {

std::vector<uint8_t> shape_frame(std::span<const uint8_t, screen_size> frame, ImageShape shape) {
    const int width = shape.width();
    const int height = shape.height();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Multiplying before dividing keeps the integer result exact. At height 480, rows 0 to 2
        // show screen row 0 and rows 3 and 4 show row 1.
        const uint8_t* const source = frame.data() + (y * screen_height / height) * screen_width;
        uint8_t* const row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            row[x] = source[x / shape.scale];
        }
    }
    return pixels;
}

int gif_delay(long index, long rate) {
    const auto ends = [rate](long frames) { return static_cast<long>(int64_t{10000} * frames / rate); };
    return static_cast<int>(ends(index + 1) - ends(index));
}

}  // namespace mode13
