// The scan-line triangle filler: one face, affine-textured from the picture,
// one depth value for the whole face, tested pixel by pixel.
#pragma once

#include <cstdint>

#include "assets/mesh.h"
#include "render/render_state.h"

namespace mode13 {

// Fills rows first_row .. last_row of the face with screen corners a, b, c,
// which show the picture's (0, 0), (0, 199) and (319, 199): each row between
// the columns where two of the face's edges cross it, the right end left
// out, column 319 never written, the picture coordinates stepped linearly
// along the row. A pixel is written only where d is greater than the depth
// it holds. The rows must lie below the top corner, not below the bottom
// one, and on the screen; the face's columns must reach into 1 .. 318 and
// differ (the face pass's tests see to all of that). Each row gets the same
// bytes whichever rows are asked for with it, since a row's crossings and
// span follow from the corners alone: threads can share a face, each
// filling the rows it owns.
void fill_face_rows(ScreenPoint a, ScreenPoint b, ScreenPoint c, float d, int32_t first_row, int32_t last_row);

// The depth every pixel of a face is written with in the current frame: the
// bias puts this frame's faces in front of every value left from earlier
// frames.
inline float biased_depth(float face_depth) {
    return static_cast<float>(static_cast<double>(depth_bias) + static_cast<double>(face_depth));
}

}  // namespace mode13
