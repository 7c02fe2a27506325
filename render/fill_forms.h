// What the filler's forms share (scalar in fill.cpp, AVX2 in
// fill_avx2.cpp, WebAssembly's simd128 in fill_simd128.cpp): the limits of
// a span, the picture steps of a face's edges, the spans the row pass
// works out, the span loop and the loop that draws a block's kept faces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "math/fixed.h"
#include "math/screen.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/vector_form.h"

namespace mode13 {

// A row with a crossing at column 9999 draws nothing: an edge table, which
// this filler does without, marks an empty slot with that column, so such a
// crossing reads as no crossing at all and its row has one crossing only.
inline constexpr int32_t edge_slot_empty = 9999;

#ifdef MODE13_RANGECHECK
// A span about to be drawn lies on the screen, short of column 319, and
// its picture coordinates at the first and last pixel lie on the picture.
// U and V move linearly, so the two ends bound every pixel between them.
void check_span(int32_t r, int32_t xl, int32_t xr, int64_t u, int64_t v, int32_t du, int32_t dv);
#endif

// Every face shows the same picture corners: its first corner at (0, 0),
// its second at (0, 199), its third at (319, 199). Between two corners the
// picture coordinates then change by 0 or 319 across and 0 or 199 down,
// so an edge's picture steps are 0 or 319 * 256 / dy and 199 * 256 / dy
// (with the sign of the change: truncation is the same both ways), read
// from these tables for the edges of up to face_step_rows rows.
inline constexpr int32_t face_step_rows = 1024;
inline constexpr int32_t picture_width_step = to_fixed(screen_width - 1);    // 319 * 256
inline constexpr int32_t picture_height_step = to_fixed(screen_height - 1);  // 199 * 256

struct FaceSteps {
    int32_t across[face_step_rows + 1];
    int32_t down[face_step_rows + 1];
};
inline constexpr FaceSteps face_steps = [] {
    FaceSteps steps{};
    for (int32_t dy = 1; dy <= face_step_rows; ++dy) {
        steps.across[dy] = picture_width_step / dy;
        steps.down[dy] = picture_height_step / dy;
    }
    return steps;
}();

// --- the row pass: faces of 1 .. 4 rows (AVX2 1 .. 16, WebAssembly 1 .. 8) --

inline constexpr int short_face_rows = 4;

// The AVX2 row pass takes faces of up to 16 rows: eight faces' spans a
// step cost less than fill_face_rows's set-up a face and a row for faces
// of some tens of pixels.
inline constexpr int avx2_short_face_rows = 16;

// WebAssembly's row pass also takes faces of 5 .. 8 rows (the demo's tallest
// faces have 5 or 6): there, fill_face_rows's set-up a face and a row costs
// about three times what a row of the four-lane pass does.
inline constexpr int wasm_short_face_rows = 8;
inline constexpr int span_slots =
    simd128_form_built ? wasm_short_face_rows : (x86_forms_built ? avx2_short_face_rows : short_face_rows);

// The spans of the short faces' rows, ready to draw: row slot k of kept
// face i is row first + k of it, its pixels count pixels from pixel on (an
// index into the screen), the first showing picture point (u, v) in fixed
// point, each next one du and dv further on (slots 0 .. 3, in the AVX2
// form up to 15, in WebAssembly's simd128 form up to 7). A one-row face's run is its
// slot 0, with steps of 0. A row that draws nothing has a count of 0 and
// nothing else set; slots past a face's rows are not set at all.
struct RowSpans {
    alignas(32) int32_t pixel[span_slots][face_block];
    alignas(32) int32_t count[span_slots][face_block];
    alignas(32) int32_t u[span_slots][face_block];
    alignas(32) int32_t v[span_slots][face_block];
    alignas(32) int32_t du[span_slots][face_block];
    alignas(32) int32_t dv[span_slots][face_block];
    // The picture pixels the span's first two pixels show (the second read
    // only for a span of two), so that spans of one or two pixels, the most
    // common by far, draw without stepping.
    alignas(32) int32_t texel0[span_slots][face_block];
    alignas(32) int32_t texel1[span_slots][face_block];
    // The slots kept face i draws from: 1 .. 4 (simd128: 1 .. 8), or 0 for
    // a face drawn by fill_face_rows.
    alignas(32) int32_t rows[face_block];
};

// --- the forms' own code ----------------------------------------------------

// The span loop's wide forms: pixels first .. stop - 1 of a row, each
// drawn as the span loop draws it. The AVX2 form draws the whole span,
// eight a step and the rest one by one, so that its callers keep their
// values in registers across the call; the simd128 form draws eight a step
// while eight remain and gives the column it stopped at, with uf and vf
// moved on to that column.
MODE13_AVX2_FORM void span_pixels_avx2(uint8_t* __restrict colour_row, float* __restrict depth_row,
                                       const uint8_t* __restrict texture, int32_t first, int32_t stop,
                                       int32_t uf, int32_t vf, int32_t du, int32_t dv, float d);
int32_t span_pixels_simd128(uint8_t* __restrict colour_row, float* __restrict depth_row,
                            const uint8_t* __restrict texture, int32_t first, int32_t stop, int32_t& uf,
                            int32_t& vf, int32_t du, int32_t dv, float d);

// The row pass of kept faces 0 .. count - 1 in AVX2, eight at a time:
// their slots of spans, and how many each draws from, as the scalar form
// sets them.
MODE13_AVX2_FORM void kept_face_rows_avx2(const KeptFaces& kept, size_t count, RowSpans& spans);

// fill_kept_faces (windowed false) and fill_kept_faces_in_rows in
// WebAssembly's simd128 form.
void draw_kept_faces_simd128(const KeptFaces& kept, size_t count, DrawTarget target, int32_t first_row,
                             int32_t last_row, bool windowed);

// --- what every form draws with ---------------------------------------------

// The span loop one pixel at a time: per pixel one depth compare, and
// where the face is nearer one texel fetch and two stores. The three
// buffers never overlap; saying so lets the compiler keep the loop's
// values in registers across the byte stores.
[[gnu::always_inline]] inline void span_pixels_one_by_one(uint8_t* __restrict colour_row,
                                                          float* __restrict depth_row,
                                                          const uint8_t* __restrict texture, int32_t first,
                                                          int32_t stop, int32_t uf, int32_t vf, int32_t du,
                                                          int32_t dv, float d) {
    for (int32_t x = first; x < stop; ++x) {
        if (depth_row[x] < d) {  // strictly nearer: on equal depths the face drawn first stays
            colour_row[x] = texture[fixed_floor(vf) * screen_width + fixed_floor(uf)];
            depth_row[x] = d;
        }
        uf += du;  // next column's picture coordinates, drawn or not
        vf += dv;
    }
}

// The span loop in the form in force: spans of 16 pixels or more in the
// wide forms.
[[gnu::always_inline]] inline void span_pixels(uint8_t* __restrict colour_row, float* __restrict depth_row,
                                               const uint8_t* __restrict texture, int32_t first, int32_t stop,
                                               int32_t uf, int32_t vf, int32_t du, int32_t dv, float d) {
    if constexpr (x86_forms_built) {
        if (stop - first >= 16 && vector_form() == VectorForm::avx2) {
            span_pixels_avx2(colour_row, depth_row, texture, first, stop, uf, vf, du, dv, d);
            return;
        }
    }
    if constexpr (simd128_form_built) {
        if (stop - first >= 16 && vector_form() == VectorForm::simd128) {
            first = span_pixels_simd128(colour_row, depth_row, texture, first, stop, uf, vf, du, dv, d);
        }
    }
    span_pixels_one_by_one(colour_row, depth_row, texture, first, stop, uf, vf, du, dv, d);
}

// Rows first_row .. last_row of kept face i, one of five rows or more, as
// fill_face_rows draws them, into target.
void fill_tall_face(DrawTarget target, const KeptFaces& kept, size_t i, int32_t first_row, int32_t last_row);

// The drawing of fill_kept_faces and fill_kept_faces_in_rows in a form:
// row_pass(kept, count, spans) works out the short faces' spans, and
// short_span(colour, depth, texture, texel0, texel1, n, d) draws a span of
// n pixels and says true, or says false to leave it to the loop here. With
// windowed false every row of every face is drawn, with no test of the
// window.
template <bool windowed, class RowPass, class ShortSpan>
[[gnu::always_inline]] inline void draw_kept_faces_by(const KeptFaces& kept, size_t count, DrawTarget target,
                                                      int32_t first_row, int32_t last_row, RowPass row_pass,
                                                      ShortSpan short_span) {
    RowSpans spans;
    row_pass(kept, count, spans);
    uint8_t* const frame = target.colour;
    float* const depth = target.depth;
    const uint8_t* const texture = picture_pixels.data();
    for (size_t i = 0; i < count; ++i) {
        const float d = kept.d[i];
        const int32_t slots = spans.rows[i];
        if (slots == 0) {
            fill_tall_face(target, kept, i, first_row, last_row);
            continue;
        }
        // Only the slots of rows inside the window.
        const int32_t k_begin = windowed ? std::max(first_row - kept.first[i], 0) : 0;
        const int32_t k_end = windowed ? std::min(last_row - kept.first[i] + 1, slots) : slots;
        for (int k = k_begin; k < k_end; ++k) {
            const int32_t pixel = spans.pixel[k][i], n = spans.count[k][i];
            if (short_span(frame + pixel, depth + pixel, texture, spans.texel0[k][i], spans.texel1[k][i], n,
                           d)) {
                continue;
            }
            if (n == 0) {
                continue;
            }
#ifdef MODE13_RANGECHECK
            check_span(pixel / screen_width, pixel % screen_width, pixel % screen_width + n, spans.u[k][i],
                       spans.v[k][i], spans.du[k][i], spans.dv[k][i]);
#endif
            uint8_t* const colour_at = frame + pixel;
            float* const depth_at = depth + pixel;
            if (n <= 2) {
                if (depth_at[0] < d) {
                    colour_at[0] = texture[spans.texel0[k][i]];
                    depth_at[0] = d;
                }
                if (n == 2 && depth_at[1] < d) {
                    colour_at[1] = texture[spans.texel1[k][i]];
                    depth_at[1] = d;
                }
                continue;
            }
            span_pixels(colour_at, depth_at, texture, 0, n, spans.u[k][i], spans.v[k][i], spans.du[k][i],
                        spans.dv[k][i], d);
        }
    }
}

}  // namespace mode13
