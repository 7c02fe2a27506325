// What a shared frame's forms share (share_frame.cpp, and the AVX2 form in
// share_frame_avx2.cpp): the box of rows and columns faces draw in, and
// the wide forms' loops.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "math/screen.h"
#include "render/fill.h"
#include "render/vector_form.h"

namespace mode13 {

// Rows top .. bottom, columns left .. right of the screen; none when
// bottom < top.
struct Box {
    int32_t top = screen_height, bottom = -1, left = screen_width, right = -1;
    bool empty() const { return bottom < top; }
    void take_in(const Box& other) {
        top = std::min(top, other.top);
        bottom = std::max(bottom, other.bottom);
        left = std::min(left, other.left);
        right = std::max(right, other.right);
    }
};

// The box kept faces 0 .. n - 1 (n > 0) draw in, before it is cut to the
// screen's columns, eight faces a step.
MODE13_AVX2_FORM Box box_of_avx2(const KeptFaces& kept, size_t n);

// put_nearer on pixels first .. stop - 1, eight a step while eight remain;
// gives the pixel it stopped at.
MODE13_AVX2_FORM int32_t put_nearer_avx2(DrawTarget into, DrawTarget from, float least, int32_t first,
                                         int32_t stop);

}  // namespace mode13
