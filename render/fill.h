// The scan-line triangle filler: one screen triangle, affine-textured from
// the picture, one depth value for the whole face, tested pixel by pixel.
#pragma once

#include <cstdint>

#include "assets/mesh.h"
#include "render/render_state.h"

namespace mode13 {

// One corner of the triangle being filled: screen column and row (anywhere,
// also far off the screen, within 16 bits as projection stores them), and
// the picture column and row that land there (u 0..319, v 0..199).
struct RasterCorner {
    int32_t x, y, u, v;
};

// The triangle fill_triangle fills, written by the caller before each call.
extern RasterCorner corners[3];

// Fills the triangle held in corners with texels of picture_pixels where
// d = float(depth_bias + face_depth) is strictly nearer than depth_buffer.
// The topmost row and the right end of every span are never drawn, nor is
// column 319.
void fill_triangle(float face_depth);

// The same triangle, given by its corners, with d already worked out, drawn
// into rows row_begin .. row_end - 1 only. Each of those rows gets exactly
// the bytes a whole fill gives it: a row's crossings and span follow from
// the corners alone, never from the rows before it. This is what lets
// several threads share one frame, each filling the rows it owns.
void fill_triangle_rows(const RasterCorner* c, float d, int32_t row_begin, int32_t row_end);

// The same for a face from projection: screen corners a, b, c showing the
// picture's (0, 0), (0, 199) and (319, 199), drawn into rows first_row ..
// last_row, which must lie below the top corner and not below the bottom
// one, on the screen; the face's columns must reach into 1 .. 318 and
// differ (the face pass's tests see to all of that).
void fill_face_rows(ScreenPoint a, ScreenPoint b, ScreenPoint c, float d, int32_t first_row, int32_t last_row);

// The filler in its readable form, with the edge table of the rules; slower,
// the same bytes. Kept for the tests and the benchmarks to compare against.
void fill_triangle_reference(float face_depth);

// The depth every pixel of a face is written with in the current frame: the
// bias puts this frame's faces in front of every value left from earlier
// frames.
inline float biased_depth(float face_depth) {
    return static_cast<float>(static_cast<double>(depth_bias) + static_cast<double>(face_depth));
}

}  // namespace mode13
