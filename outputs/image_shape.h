// The shapes in which frames leave the viewer as images, enlarged with
// nearest pixels and stretched to the 4:3 shape of a VGA monitor, and the
// timing of their animated GIFs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "math/screen.h"

namespace mode13 {

// How frames are shown in an image: each pixel scale x scale, and with
// aspect the 200 rows stretched to 240 (times the scale), the nearest row
// repeated where the new rows fall.
struct ImageShape {
    int scale = 1;
    bool aspect = false;
    int width() const { return screen_width * scale; }
    int height() const { return (aspect ? screen_height * 6 / 5 : screen_height) * scale; }
};

// F12's screenshot: the frame as the window shows it at 1280 x 960.
constexpr ImageShape screenshot_shape{4, true};
// F11's loop: the same shape at 640 x 480, a size to share.
constexpr ImageShape loop_shape{2, true};

// A frame's palette indices at the image's shape, rows top first. Image
// row y shows screen row (y * 200) / height, the row whose span covers the
// top of it, so every screen row appears, the rows repeated evenly.
std::vector<uint8_t> shape_frame(std::span<const uint8_t, screen_size> frame, ImageShape shape);

// The delay after frame index (from 0) of a GIF at rate hundredths of a
// frame a second (3000 for 30 fps), in hundredths of a second, the unit GIF
// delays have: frame n ends at 100 n / fps hundredths, rounded down, so
// that the delays alternate (30 fps: 3, 3, 4, ...) and every second of
// frames lasts exactly a second.
int gif_delay(long index, long rate);

// The most frames a second a GIF plays: its delays are whole hundredths of a
// second and browsers slow those under 2 down.
constexpr long gif_fastest_rate = 5000;

}  // namespace mode13
