// The scan-line triangle filler: one screen triangle, affine-textured from
// the picture, one depth value for the whole face, tested pixel by pixel.
#pragma once

#include <cstdint>

namespace mode13 {

// One corner of the triangle being filled: screen column and row (anywhere,
// also far off the screen, within 16 bits as projection stores them), and
// the picture column and row that land there (u 0..319, v 0..199).
struct RasterCorner {
    int32_t x, y, u, v;
};

// The triangle to fill, written by projection before each call.
extern RasterCorner corners[3];

// Fills the triangle held in corners with texels of picture_pixels where
// d = float(depth_bias + face_depth) is strictly nearer than depth_buffer.
// The topmost row and the right end of every span are never drawn, nor is
// column 319.
void fill_triangle(float face_depth);

}  // namespace mode13
