// The sizes of the VGA screen and its colour table, named once for every
// folder: the frame and depth buffers, the picture, the display and the
// image writers all share them, and the one widening of its colours.
#pragma once

#include <cstdint>

namespace mode13 {

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int screen_size = screen_width * screen_height;  // 64000 pixels, one byte each

constexpr int palette_entries = 256;
constexpr int palette_size = 3 * palette_entries;  // red, green, blue of each entry, 768 bytes

// A 6-bit palette component (0..63, as the display's colour table holds it)
// as an 8-bit intensity: the six bits on top and their two highest again
// below, so that 0 stays 0 and 63 becomes 255. Windows, pages, images and
// the picture files made here all widen the palette this one way.
inline uint8_t widen_component(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace mode13
