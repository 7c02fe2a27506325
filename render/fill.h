// The scan-line triangle filler: one face, affine-textured from the picture,
// one depth value for the whole face, tested pixel by pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/mesh.h"
#include "math/screen.h"
#include "render/render_state.h"

namespace mode13 {

// Every span stops before column 319, which is never written.
inline constexpr int32_t column_limit = screen_width - 1;  // 319

// Where faces are drawn: colours and depths laid out as the frame buffer
// and the depth buffer, a screen each. The threads that share a frame each
// draw their faces into one of their own, which are then put together.
struct DrawTarget {
    uint8_t* colour;
    float* depth;
};
// The frame being drawn.
inline DrawTarget frame_target() { return DrawTarget{frame_buffer.data(), depth_buffer.data()}; }

// Fills rows first_row .. last_row of the face with screen corners a, b, c,
// which show the picture's (0, 0), (0, 199) and (319, 199): each row between
// the columns where two of the face's edges cross it, the right end left
// out, column 319 never written, the picture coordinates stepped linearly
// along the row. A pixel is written only where d is greater than the depth
// it holds. The rows must lie below the top corner, not below the bottom
// one, and on the screen; the face's columns must reach into 1 .. 318 and
// differ (the face pass's tests see to all of that). Each row gets the same
// bytes whichever rows are asked for with it, since a row's crossings and
// span follow from the corners alone.
void fill_face_rows(ScreenPoint a, ScreenPoint b, ScreenPoint c, float d, int32_t first_row, int32_t last_row);

// A face that passed every test: its screen corners, and the depth its
// pixels are written with in the current frame.
struct KeptFace {
    ScreenPoint a, b, c;
    float d;
};

// A face whose corners span exactly one row draws at most row y_max, and
// only when two corners lie on it (flat bottom): both crossings of that row
// are then the two bottom corners' columns exactly, and both carry the top
// corner's picture coordinates; the step along the row, 256 / w for a span
// of w = right - left + 1 columns, stays under one texel across the w - 1
// pixels drawn, so every pixel shows the top corner's texel. With the top
// row holding two corners (flat top) both crossings are the bottom corner's
// column and nothing is drawn. The run of such a face: the columns
// first .. stop - 1 (0 <= first < stop <= 319) and the top corner (0, 1 or
// 2), packed as one nonzero word; 0 when the face draws nothing (flat top,
// no column of 0 .. 318 between the bottom corners, a bottom corner at
// column 9999, which reads as an empty crossing).
constexpr int32_t run_column_bits = 9;
constexpr int32_t run_column_mask = (1 << run_column_bits) - 1;
constexpr int32_t pack_run(int32_t first, int32_t stop, int32_t top_corner) {
    return first | stop << run_column_bits | top_corner << (2 * run_column_bits);
}
int32_t one_row_run(ScreenPoint a, ScreenPoint b, ScreenPoint c);

// The picture pixel every face shows at its corner k: (0, 0), (0, 199),
// (319, 199).
constexpr int32_t corner_texel[3] = {0, (screen_height - 1) * screen_width, screen_size - 1};

// The most faces one call of the face tests takes, and so the most kept
// faces a block holds.
constexpr size_t face_block = 64;

// A block's kept faces, in face order, field by field (so that eight can be
// written at once). run is 0 for a face of two rows or more, which draws
// rows first .. last; for a face of one row it is the face's run
// (one_row_run), drawn on row first (= last).
struct KeptFaces {
    alignas(32) ScreenPoint a[face_block];
    alignas(32) ScreenPoint b[face_block];
    alignas(32) ScreenPoint c[face_block];
    alignas(32) float d[face_block];
    alignas(32) int32_t first[face_block];
    alignas(32) int32_t last[face_block];
    alignas(32) int32_t run[face_block];

    KeptFace face(size_t i) const { return KeptFace{a[i], b[i], c[i], d[i]}; }
};

// Draws kept faces 0 .. count - 1 of a block in order into target: one-row
// faces as their runs and faces of 2 .. 4 rows from the spans the row pass
// works out (each row's first pixel, length, picture point and steps; in
// the AVX2 form eight faces at a time, up to 16 rows; in WebAssembly's
// simd128 form four at a time, up to 8 rows), taller ones as fill_face_rows
// does. The order matters where faces
// of equal depth overlap: the first drawn stays.
void fill_kept_faces(const KeptFaces& kept, size_t count, DrawTarget target);
// The same into the frame, for rows first_row .. last_row only, which is
// how the threads each draw their own band of rows: a row gets the same
// bytes whichever rows are drawn with it.
void fill_kept_faces_in_rows(const KeptFaces& kept, size_t count, int32_t first_row, int32_t last_row);

// The depth every pixel of a face is written with in the current frame: the
// bias puts this frame's faces in front of every value left from earlier
// frames.
inline float biased_depth(float face_depth) {
    return static_cast<float>(static_cast<double>(depth_bias) + static_cast<double>(face_depth));
}

}  // namespace mode13
