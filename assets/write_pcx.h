// The 8-bit PCX picture: a 128-byte header, the rows run-length coded one
// at a time, a 0x0C marker and the 768-byte palette.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "math/screen.h"

namespace mode13 {

// width x height palette indices, rows top first, and the 256-entry palette
// of 8-bit red, green, blue as the file holds it.
std::vector<uint8_t> write_pcx(std::span<const uint8_t> pixels, std::span<const uint8_t, palette_size> palette,
                               int width, int height);

}  // namespace mode13
