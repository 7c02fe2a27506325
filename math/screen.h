// The sizes of the VGA screen and its colour table, named once for every
// folder: the frame and depth buffers, the picture, the display and the
// image writers all share them.
#pragma once

#include <cstdint>

namespace mode13 {

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int screen_size = screen_width * screen_height;  // 64000 pixels, one byte each

constexpr int palette_entries = 256;
constexpr int palette_size = 3 * palette_entries;  // red, green, blue of each entry, 768 bytes

}  // namespace mode13
