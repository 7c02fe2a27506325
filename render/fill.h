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

// The crossings of the triangle's edges with one screen row: a first slot
// (x1, u1, v1) and a second (x2, u2, v2), each a screen column and the
// picture column and row there. 9999 in x1 or x2 marks the slot empty.
struct EdgeRow {
    int32_t x1, x2, u1, v1, u2, v2;
};

constexpr int32_t edge_slot_empty = 9999;
constexpr int edge_table_rows = 200;

struct EdgeTable {
    EdgeRow rows[edge_table_rows];
};

// The filler's working table, rewritten for every triangle; its contents
// mean nothing between calls.
extern EdgeTable edge_table;
// The triangle to fill, written by projection before each call.
extern RasterCorner corners[3];

// Fills the triangle held in corners with texels of picture_pixels where
// d = float(depth_bias + face_depth) is strictly nearer than depth_buffer.
// The topmost row and the right end of every span are never drawn, nor is
// column 319.
void fill_triangle(float face_depth);

}  // namespace mode13
