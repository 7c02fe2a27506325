// The range checks of the sanitizer build (MODE13_RANGECHECK), shared by
// the filler and its readable reference form: what their indexing relies
// on, each failure printed with the numbers that broke it.
#pragma once

#ifdef MODE13_RANGECHECK

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "assets/pcx.h"
#include "math/fixed.h"
#include "math/screen.h"
#include "render/fill.h"
#include "render/render_state.h"

#define MODE13_RANGE(ok, ...)                                                \
    do {                                                                    \
        if (!(ok)) {                                                        \
            std::fprintf(stderr, "fill_triangle: %s failed: ", #ok);        \
            std::fprintf(stderr, __VA_ARGS__);                              \
            std::fprintf(stderr, "\n");                                     \
            std::abort();                                                   \
        }                                                                   \
    } while (0)

namespace mode13::fill_checks {

// Corners come from 16-bit screen points, which keeps every fixed-point
// value of the walk within 32 bits; the texture corners lie on the picture;
// the rows asked for lie on the screen.
inline void check_corners(const RasterCorner* c, int32_t row_begin, int32_t row_end) {
    for (int i = 0; i < 3; ++i) {
        MODE13_RANGE(c[i].x >= INT16_MIN && c[i].x <= INT16_MAX && c[i].y >= INT16_MIN && c[i].y <= INT16_MAX &&
                         c[i].u >= 0 && c[i].u < screen_width && c[i].v >= 0 && c[i].v < screen_height,
                     "corner x %d y %d u %d v %d", c[i].x, c[i].y, c[i].u, c[i].v);
    }
    MODE13_RANGE(row_begin >= 0 && row_end <= screen_height, "rows %d..%d", row_begin, row_end);
    MODE13_RANGE(frame_buffer.size() >= screen_size && depth_buffer.size() >= screen_size &&
                     picture_pixels.size() >= screen_size,
                 "frame %zu depth %zu picture %zu", frame_buffer.size(), depth_buffer.size(), picture_pixels.size());
}

// A span about to be drawn lies on the screen, short of column 319, and
// its picture coordinates at the first and last pixel lie on the picture.
// U and V move linearly, so the two ends bound every pixel between them.
inline void check_span(int32_t r, int32_t xl, int32_t xr, int64_t u, int64_t v, int32_t du, int32_t dv) {
    const int64_t u_last = u + int64_t{du} * (xr - 1 - xl);
    const int64_t v_last = v + int64_t{dv} * (xr - 1 - xl);
    MODE13_RANGE(r >= 0 && r < screen_height && xl >= 0 && xr <= screen_width - 1 && xl < xr &&
                     std::min(u, u_last) >= 0 && (std::max(u, u_last) >> fixed_shift) < screen_width &&
                     std::min(v, v_last) >= 0 && (std::max(v, v_last) >> fixed_shift) < screen_height,
                 "row %d columns %d..%d U %lld..%lld V %lld..%lld", r, xl, xr, static_cast<long long>(u),
                 static_cast<long long>(u_last), static_cast<long long>(v), static_cast<long long>(v_last));
}

}  // namespace mode13::fill_checks

#endif
