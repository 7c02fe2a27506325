// The filler as the renderer runs it, without an edge table: every row
// below a face's top corner is crossed by exactly two of its edges, the
// long one from the top corner to the bottom one and one of the two short
// ones, so each row's two crossings are worked out straight from those
// edges, and only for the rows asked for.
#include "render/fill.h"

#include <algorithm>
#include <limits>

#include "math/divide.h"
#include "math/fixed.h"
#include "math/screen.h"
#include "render/render_state.h"
#include "render/vector_form.h"

#ifdef MODE13_RANGECHECK
#include <cstdio>
#include <cstdlib>
#endif

#ifdef MODE13_X86_VECTORS
#include <immintrin.h>
#endif
#ifdef MODE13_WASM_VECTORS
#include <wasm_simd128.h>
#endif

namespace mode13 {

namespace {

constexpr int32_t column_limit = screen_width - 1;  // 319: every span stops before it

// A row with a crossing at column 9999 draws nothing: an edge table, which
// this filler does without, marks an empty slot with that column, so such a
// crossing reads as no crossing at all and its row has one crossing only.
constexpr int32_t edge_slot_empty = 9999;

#ifdef MODE13_RANGECHECK
// The range checks of the sanitizer build: what the indexing below relies
// on, each failure printed with the numbers that broke it.
#define MODE13_RANGE(ok, ...)                                                \
    do {                                                                    \
        if (!(ok)) {                                                        \
            std::fprintf(stderr, "fill_face_rows: %s failed: ", #ok);       \
            std::fprintf(stderr, __VA_ARGS__);                              \
            std::fprintf(stderr, "\n");                                     \
            std::abort();                                                   \
        }                                                                   \
    } while (0)

// The rows asked for lie on the screen, below the top corner and not below
// the bottom one; the buffers hold a screen each.
void check_face(const int32_t* y, int32_t first_row, int32_t last_row) {
    MODE13_RANGE(first_row >= 0 && last_row < screen_height && first_row > std::min({y[0], y[1], y[2]}) &&
                     last_row <= std::max({y[0], y[1], y[2]}),
                 "rows %d..%d of a face on rows %d, %d, %d", first_row, last_row, y[0], y[1], y[2]);
    MODE13_RANGE(frame_buffer.size() >= screen_size && depth_buffer.size() >= screen_size &&
                     picture_pixels.size() >= screen_size,
                 "frame %zu depth %zu picture %zu", frame_buffer.size(), depth_buffer.size(), picture_pixels.size());
}

// A span about to be drawn lies on the screen, short of column 319, and
// its picture coordinates at the first and last pixel lie on the picture.
// U and V move linearly, so the two ends bound every pixel between them.
void check_span(int32_t r, int32_t xl, int32_t xr, int64_t u, int64_t v, int32_t du, int32_t dv) {
    const int64_t u_last = u + int64_t{du} * (xr - 1 - xl);
    const int64_t v_last = v + int64_t{dv} * (xr - 1 - xl);
    MODE13_RANGE(r >= 0 && r < screen_height && xl >= 0 && xr <= screen_width - 1 && xl < xr &&
                     std::min(u, u_last) >= 0 && (std::max(u, u_last) >> fixed_shift) < screen_width &&
                     std::min(v, v_last) >= 0 && (std::max(v, v_last) >> fixed_shift) < screen_height,
                 "row %d columns %d..%d U %lld..%lld V %lld..%lld", r, xl, xr, static_cast<long long>(u),
                 static_cast<long long>(u_last), static_cast<long long>(v), static_cast<long long>(v_last));
}
#endif

#ifdef MODE13_X86_VECTORS
// Eight pixels a step, for long spans: the eight depths compared as one,
// the texels gathered, and where a pixel is not nearer its old colour and
// depth written back unchanged; eight that are all farther are passed
// over. Only the span's own pixels are touched, all in the drawing thread's
// own rows or target. A texel is read as the aligned 32-bit word holding it, which
// never reaches past the picture's last byte. Gives the column it stopped
// at, with uf and vf moved on to that column.
__attribute__((target("avx2"))) int32_t span_pixels_avx2(uint8_t* __restrict colour_row,
                                                          float* __restrict depth_row,
                                                          const uint8_t* __restrict texture, int32_t first,
                                                          int32_t stop, int32_t& uf, int32_t& vf, int32_t du,
                                                          int32_t dv, float d) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(uf), _mm256_mullo_epi32(lane, _mm256_set1_epi32(du)));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(vf), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dv)));
    const __m256i u_step = _mm256_set1_epi32(du * 8);
    const __m256i v_step = _mm256_set1_epi32(dv * 8);
    const __m256 depth = _mm256_set1_ps(d);
    const int* const words = reinterpret_cast<const int*>(texture);
    int32_t x = first;
    for (; x + 8 <= stop; x += 8) {
        const __m256 old_depth = _mm256_loadu_ps(depth_row + x);
        const __m256 nearer = _mm256_cmp_ps(old_depth, depth, _CMP_LT_OQ);
        if (_mm256_movemask_ps(nearer) == 0) {
            // Nothing of these eight is nearer (the common case where faces
            // lie behind one another): no texel to fetch, nothing to write.
            u = _mm256_add_epi32(u, u_step);
            v = _mm256_add_epi32(v, v_step);
            continue;
        }
        const __m256i row = _mm256_srai_epi32(v, fixed_shift);
        const __m256i index = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(row, 8), _mm256_slli_epi32(row, 6)),
                                               _mm256_srai_epi32(u, fixed_shift));
        const __m256i word = _mm256_i32gather_epi32(words, _mm256_srai_epi32(index, 2), 4);
        const __m256i texel = _mm256_and_si256(
            _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(index, _mm256_set1_epi32(3)), 3)),
            _mm256_set1_epi32(0xFF));
        // The old colours widened to 32 bits, the texels put in where
        // nearer, and the eight lanes packed back to eight bytes.
        const __m128i old_colour = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colour_row + x));
        const __m256i colour =
            _mm256_blendv_epi8(_mm256_cvtepu8_epi32(old_colour), texel, _mm256_castps_si256(nearer));
        const __m256i packed16 = _mm256_packus_epi32(colour, colour);  // per half: 4 words, twice
        const __m256i packed8 = _mm256_packus_epi16(packed16, packed16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(colour_row + x),
                         _mm_unpacklo_epi32(_mm256_castsi256_si128(packed8), _mm256_extracti128_si256(packed8, 1)));
        _mm256_storeu_ps(depth_row + x, _mm256_blendv_ps(old_depth, depth, nearer));
        u = _mm256_add_epi32(u, u_step);
        v = _mm256_add_epi32(v, v_step);
    }
    uf = _mm256_cvtsi256_si32(u);
    vf = _mm256_cvtsi256_si32(v);
    return x;
}
#endif

#ifdef MODE13_WASM_VECTORS
// The same eight pixels a step in WebAssembly's 128-bit vectors, two
// groups of four. WebAssembly has no gather: the eight texels are read one
// by one, and only for eight that hold a nearer pixel. Every lane lies on
// the span, so every texel read lies on the picture.
int32_t span_pixels_simd128(uint8_t* __restrict colour_row, float* __restrict depth_row,
                            const uint8_t* __restrict texture, int32_t first, int32_t stop, int32_t& uf,
                            int32_t& vf, int32_t du, int32_t dv, float d) {
    const v128_t lane = wasm_i32x4_make(0, 1, 2, 3);
    v128_t u = wasm_i32x4_add(wasm_i32x4_splat(uf), wasm_i32x4_mul(lane, wasm_i32x4_splat(du)));
    v128_t v = wasm_i32x4_add(wasm_i32x4_splat(vf), wasm_i32x4_mul(lane, wasm_i32x4_splat(dv)));
    const v128_t u_half = wasm_i32x4_splat(du * 4);
    const v128_t v_half = wasm_i32x4_splat(dv * 4);
    const v128_t depth = wasm_f32x4_splat(d);
    int32_t x = first;
    for (; x + 8 <= stop; x += 8) {
        const v128_t old_low = wasm_v128_load(depth_row + x);
        const v128_t old_high = wasm_v128_load(depth_row + x + 4);
        const v128_t nearer_low = wasm_f32x4_lt(old_low, depth);
        const v128_t nearer_high = wasm_f32x4_lt(old_high, depth);
        const v128_t u_high = wasm_i32x4_add(u, u_half);
        const v128_t v_high = wasm_i32x4_add(v, v_half);
        if (wasm_v128_any_true(wasm_v128_or(nearer_low, nearer_high))) {
            // The picture offsets of the eight pixels: row * 320 + column.
            const auto offsets = [](v128_t u4, v128_t v4) {
                const v128_t row = wasm_i32x4_shr(v4, fixed_shift);
                return wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_shl(row, 8), wasm_i32x4_shl(row, 6)),
                                      wasm_i32x4_shr(u4, fixed_shift));
            };
            const v128_t low = offsets(u, v);
            const v128_t high = offsets(u_high, v_high);
            const v128_t texels = wasm_u8x16_make(
                texture[wasm_i32x4_extract_lane(low, 0)], texture[wasm_i32x4_extract_lane(low, 1)],
                texture[wasm_i32x4_extract_lane(low, 2)], texture[wasm_i32x4_extract_lane(low, 3)],
                texture[wasm_i32x4_extract_lane(high, 0)], texture[wasm_i32x4_extract_lane(high, 1)],
                texture[wasm_i32x4_extract_lane(high, 2)], texture[wasm_i32x4_extract_lane(high, 3)], 0, 0, 0, 0, 0,
                0, 0, 0);
            // The lanes' masks narrowed to one byte each (all ones stay all
            // ones), the texels put in where nearer.
            const v128_t mask16 = wasm_i16x8_narrow_i32x4(nearer_low, nearer_high);
            const v128_t mask8 = wasm_i8x16_narrow_i16x8(mask16, mask16);
            const v128_t old_colour = wasm_v128_load64_zero(colour_row + x);
            wasm_v128_store64_lane(colour_row + x, wasm_v128_bitselect(texels, old_colour, mask8), 0);
            wasm_v128_store(depth_row + x, wasm_v128_bitselect(depth, old_low, nearer_low));
            wasm_v128_store(depth_row + x + 4, wasm_v128_bitselect(depth, old_high, nearer_high));
        }
        // Nothing of these eight nearer (the common case where faces lie
        // behind one another): no texel fetched, nothing written.
        u = wasm_i32x4_add(u_high, u_half);
        v = wasm_i32x4_add(v_high, v_half);
    }
    uf = wasm_i32x4_extract_lane(u, 0);
    vf = wasm_i32x4_extract_lane(v, 0);
    return x;
}
#endif

// The span loop: per pixel one depth compare, and where the face is nearer
// one texel fetch and two stores. The three buffers never overlap; saying
// so lets the compiler keep the loop's values in registers across the byte
// stores.
[[gnu::always_inline]] inline void span_pixels(uint8_t* __restrict colour_row, float* __restrict depth_row,
                                               const uint8_t* __restrict texture, int32_t first, int32_t stop,
                                               int32_t uf, int32_t vf, int32_t du, int32_t dv, float d) {
#ifdef MODE13_X86_VECTORS
    if (stop - first >= 16 && vector_form() == VectorForm::avx2) {
        first = span_pixels_avx2(colour_row, depth_row, texture, first, stop, uf, vf, du, dv, d);
    }
#endif
#ifdef MODE13_WASM_VECTORS
    if (stop - first >= 16 && vector_form() == VectorForm::simd128) {
        first = span_pixels_simd128(colour_row, depth_row, texture, first, stop, uf, vf, du, dv, d);
    }
#endif
    for (int32_t x = first; x < stop; ++x) {
        if (depth_row[x] < d) {  // strictly nearer: on equal depths the face drawn first stays
            colour_row[x] = texture[fixed_floor(vf) * screen_width + fixed_floor(uf)];
            depth_row[x] = d;
        }
        uf += du;  // next column's picture coordinates, drawn or not
        vf += dv;
    }
}

// Draws columns first .. stop - 1 of row r of target, 0 <= first < stop <=
// 319, from the span whose ends are the crossings (xl, ul, vl) and
// (xr, ur, vr).
[[gnu::always_inline]] inline void draw_span(DrawTarget target, int32_t r, int32_t first, int32_t stop, int32_t xl,
                                             int32_t ul, int32_t vl, int32_t xr, int32_t ur, int32_t vr, float d) {
    uint8_t* const colour_row = target.colour + r * screen_width;
    float* const depth_row = target.depth + r * screen_width;
    const uint8_t* const texture = picture_pixels.data();
    if (stop - first == 1 && xl >= 0) {
        // A single pixel at the span's own left end shows the crossing's
        // texel; the steps along the row would only move past it.
#ifdef MODE13_RANGECHECK
        check_span(r, first, stop, to_fixed(int64_t{ul}), to_fixed(int64_t{vl}), 0, 0);
#endif
        if (depth_row[xl] < d) {
            colour_row[xl] = texture[vl * screen_width + ul];
            depth_row[xl] = d;
        }
        return;
    }

    // Steps along the row from the unclipped ends.
    const int32_t w = xr - xl + 1;
    const int32_t du = divide_truncating(to_fixed(ur - ul + 1), w);
    const int32_t dv = divide_truncating(to_fixed(vr - vl + 1), w);
    // Cut at column 0: the picture coordinates advance one step for every
    // column cut off. The products are 64-bit because a span far to the
    // left can take them past 32 bits; one that draws keeps U and V within
    // the picture's fixed point.
    int64_t u = to_fixed(int64_t{ul});
    int64_t v = to_fixed(int64_t{vl});
    if (xl < 0) {
        u -= int64_t{du} * xl;
        v -= int64_t{dv} * xl;
    }
#ifdef MODE13_RANGECHECK
    check_span(r, first, stop, u, v, du, dv);
#endif
    span_pixels(colour_row, depth_row, texture, first, stop, static_cast<int32_t>(u), static_cast<int32_t>(v), du, dv,
                d);
}

// Every face shows the same picture corners: its first corner at (0, 0),
// its second at (0, 199), its third at (319, 199). Between two corners the
// picture coordinates then change by 0 or 319 across and 0 or 199 down,
// so an edge's picture steps are 0 or 319 * 256 / dy and 199 * 256 / dy
// (with the sign of the change: truncation is the same both ways), read
// from these tables for the edges of up to face_step_rows rows.
constexpr int32_t face_step_rows = 1024;
constexpr int32_t picture_width_step = to_fixed(screen_width - 1);    // 319 * 256
constexpr int32_t picture_height_step = to_fixed(screen_height - 1);  // 199 * 256

struct FaceSteps {
    int32_t across[face_step_rows + 1];
    int32_t down[face_step_rows + 1];
};
constexpr FaceSteps face_steps = [] {
    FaceSteps steps{};
    for (int32_t dy = 1; dy <= face_step_rows; ++dy) {
        steps.across[dy] = picture_width_step / dy;
        steps.down[dy] = picture_height_step / dy;
    }
    return steps;
}();

constexpr int32_t face_u[3] = {0, 0, screen_width - 1};
constexpr int32_t face_v[3] = {0, screen_height - 1, screen_height - 1};

// The picture step of an edge whose picture coordinate changes by change
// (0, or plus or minus full) over dy rows.
[[gnu::always_inline]] inline int32_t face_step(int32_t change, int32_t full_step, const int32_t* table,
                                                int32_t dy) {
    if (change == 0) {
        return 0;
    }
    const int32_t step = dy <= face_step_rows ? table[dy] : full_step / dy;
    return change > 0 ? step : -step;
}

// An edge of a face, from corner s to corner e below it. Row s_y + k
// (k = 1 .. dy) is crossed k column steps from s, and at the picture
// coordinates k - 1 steps from s's, since those start at the corner's own.
// Every value stays within 32 bits: corners are 16-bit, so k steps never
// pass 256 times the edge's own extent.
struct FaceEdge {
    int32_t s_x, s_y, dy, x_step;
    int s, e;  // corner numbers, for the picture coordinates
};

[[gnu::always_inline]] inline FaceEdge face_edge(const int32_t* x, const int32_t* y, int s, int e) {
    FaceEdge edge;
    edge.s_x = x[s];
    edge.s_y = y[s];
    edge.dy = y[e] - y[s];
    edge.x_step = divide_truncating(to_fixed(x[e] - x[s]), edge.dy);
    edge.s = s;
    edge.e = e;
    return edge;
}

// The crossing's column at row r, in fixed point.
[[gnu::always_inline]] inline int32_t face_column(const FaceEdge& edge, int32_t r) {
    return to_fixed(edge.s_x) + (r - edge.s_y) * edge.x_step;
}

// The crossing's picture column and row at row r (whole).
[[gnu::always_inline]] inline void face_picture(const FaceEdge& edge, int32_t r, int32_t& u, int32_t& v) {
    const int32_t steps = r - edge.s_y - 1;
    const int32_t su = face_u[edge.s], sv = face_v[edge.s];
    if (steps == 0) {
        u = su;
        v = sv;
        return;
    }
    const int32_t u_step = face_step(face_u[edge.e] - su, picture_width_step, face_steps.across, edge.dy);
    const int32_t v_step = face_step(face_v[edge.e] - sv, picture_height_step, face_steps.down, edge.dy);
    u = fixed_floor(to_fixed(su) + steps * u_step);
    v = fixed_floor(to_fixed(sv) + steps * v_step);
}

// Rows r .. last of a face, crossed by edges a and b. The left end is the
// smaller column. Which edge's crossing would have held which slot of the
// edge table makes no difference: on equal columns the span is empty, and a
// crossing at 9999 empties the row from either slot. Nothing more is worked
// out for a row that draws nothing.
[[gnu::always_inline]] inline void face_rows(DrawTarget target, int32_t r, int32_t last, const FaceEdge& a,
                                             const FaceEdge& b, float d) {
    int32_t xa_fixed = face_column(a, r);
    int32_t xb_fixed = face_column(b, r);
    for (; r <= last; ++r, xa_fixed += a.x_step, xb_fixed += b.x_step) {
        const int32_t xa = fixed_floor(xa_fixed);
        const int32_t xb = fixed_floor(xb_fixed);
        const int32_t xl = std::min(xa, xb);
        const int32_t xr = std::max(xa, xb);
        const int32_t first = std::max(xl, 0);
        const int32_t stop = std::min(xr, column_limit);
        if (first >= stop || xa == edge_slot_empty || xb == edge_slot_empty) {
            continue;
        }
        int32_t ua, va, ub, vb;
        face_picture(a, r, ua, va);
        face_picture(b, r, ub, vb);
        if (xb < xa) {
            draw_span(target, r, first, stop, xl, ub, vb, xr, ua, va, d);
        } else {
            draw_span(target, r, first, stop, xl, ua, va, xr, ub, vb, d);
        }
    }
}

// --- the row pass: faces of 1 .. 4 rows (in WebAssembly 1 .. 8) -----------

constexpr int short_face_rows = 4;

#ifdef MODE13_WASM_VECTORS
// WebAssembly's row pass also takes faces of 5 .. 8 rows (the demo's tallest
// faces have 5 or 6): there, fill_face_rows's set-up a face and a row costs
// about three times what a row of the four-lane pass does.
constexpr int wasm_short_face_rows = 8;
constexpr int span_slots = wasm_short_face_rows;
#else
constexpr int span_slots = short_face_rows;
#endif

// The spans of the short faces' rows, ready to draw: row slot k of kept
// face i is row first + k of it, its pixels count pixels from pixel on (an
// index into the screen), the first showing picture point (u, v) in fixed
// point, each next one du and dv further on (slots 0 .. 3, and in
// WebAssembly's simd128 form up to 7). A one-row face's run is its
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

// Whether a kept face goes to the scalar and AVX2 row pass: not a one-row
// run, and 2 .. 4 rows from its top corner to its bottom one.
inline bool is_short_face(int32_t run, int32_t height) {
    return run == 0 && height >= 2 && height <= short_face_rows;
}

// The picture pixel at picture point (u, v), in fixed point. Wrapping
// sums: a point off the picture gives an index nobody reads.
inline int32_t picture_index(int32_t u, int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(fixed_floor(v)) * screen_width +
                                static_cast<uint32_t>(fixed_floor(u)));
}

// The span of row r between the crossings (xl, ul, vl) and (xr, ur, vr),
// as draw_span works it out, to slot k of face i.
void set_row_span(RowSpans& spans, int k, size_t i, int32_t r, int32_t xl, int32_t ul, int32_t vl, int32_t xr,
                  int32_t ur, int32_t vr) {
    const int32_t first = std::max(xl, 0);
    const int32_t stop = std::min(xr, column_limit);
    if (first >= stop) {
        spans.count[k][i] = 0;
        return;
    }
    const int32_t w = xr - xl + 1;
    const int32_t du = divide_truncating(to_fixed(ur - ul + 1), w);
    const int32_t dv = divide_truncating(to_fixed(vr - vl + 1), w);
    const int64_t cut = std::min(xl, 0);
    spans.pixel[k][i] = r * screen_width + first;
    spans.count[k][i] = stop - first;
    spans.u[k][i] = static_cast<int32_t>(to_fixed(int64_t{ul}) - int64_t{du} * cut);
    spans.v[k][i] = static_cast<int32_t>(to_fixed(int64_t{vl}) - int64_t{dv} * cut);
    spans.du[k][i] = du;
    spans.dv[k][i] = dv;
    spans.texel0[k][i] = picture_index(spans.u[k][i], spans.v[k][i]);
    spans.texel1[k][i] = picture_index(spans.u[k][i] + du, spans.v[k][i] + dv);
}

// A one-row face's run (see one_row_run) on row r, as slot 0.
void set_run_span(RowSpans& spans, size_t i, int32_t r, int32_t run) {
    const int32_t first = run & run_column_mask;
    const int top = run >> (2 * run_column_bits);
    spans.pixel[0][i] = r * screen_width + first;
    spans.count[0][i] = ((run >> run_column_bits) & run_column_mask) - first;
    spans.u[0][i] = to_fixed(face_u[top]);
    spans.v[0][i] = to_fixed(face_v[top]);
    spans.du[0][i] = 0;
    spans.texel0[0][i] = picture_index(spans.u[0][i], spans.v[0][i]);
    spans.texel1[0][i] = spans.texel0[0][i];
    spans.dv[0][i] = 0;
}

// Kept face i's spans, one face at a time, by fill_face_rows's own edges.
void short_face_rows_scalar(const KeptFaces& kept, size_t i, RowSpans& spans) {
    if (kept.run[i] != 0) {
        spans.rows[i] = 1;
        set_run_span(spans, i, kept.first[i], kept.run[i]);
        return;
    }
    const int32_t x[3] = {kept.a[i].x, kept.b[i].x, kept.c[i].x};
    const int32_t y[3] = {kept.a[i].y, kept.b[i].y, kept.c[i].y};
    const int t = y[0] <= y[1] ? (y[0] <= y[2] ? 0 : 2) : (y[1] <= y[2] ? 1 : 2);
    const int bottom = y[0] > y[1] ? (y[0] > y[2] ? 0 : 2) : (y[1] > y[2] ? 1 : 2);
    const int m = 3 - t - bottom;
    if (!is_short_face(kept.run[i], y[bottom] - y[t])) {
        spans.rows[i] = 0;
        return;
    }
    spans.rows[i] = kept.last[i] - kept.first[i] + 1;
    const FaceEdge long_edge = face_edge(x, y, t, bottom);
    // A level short edge crosses no row, and no row asks for it.
    const FaceEdge upper = y[m] > y[t] ? face_edge(x, y, t, m) : long_edge;
    const FaceEdge lower = y[bottom] > y[m] ? face_edge(x, y, m, bottom) : long_edge;
    for (int k = 0; k < spans.rows[i]; ++k) {
        const int32_t r = kept.first[i] + k;
        const FaceEdge& short_edge = r <= y[m] ? upper : lower;
        const int32_t xa = fixed_floor(face_column(long_edge, r));
        const int32_t xb = fixed_floor(face_column(short_edge, r));
        if (xa == edge_slot_empty || xb == edge_slot_empty) {
            spans.count[k][i] = 0;
            continue;
        }
        int32_t ua, va, ub, vb;
        face_picture(long_edge, r, ua, va);
        face_picture(short_edge, r, ub, vb);
        if (xb < xa) {
            set_row_span(spans, k, i, r, xb, ub, vb, xa, ua, va);
        } else {
            set_row_span(spans, k, i, r, xa, ua, va, xb, ub, vb);
        }
    }
}

#ifdef MODE13_X86_VECTORS
#define MODE13_AVX2 __attribute__((target("avx2"), always_inline)) inline

MODE13_AVX2 __m256i select3(__m256i in_a, __m256i in_b, __m256i in_c, __m256i is_a, __m256i is_b) {
    return _mm256_blendv_epi8(_mm256_blendv_epi8(in_c, in_b, is_b), in_a, is_a);
}

// n / d truncated, for |n| < 2^24 and 1 <= d < 2^24: the float quotient of
// two exact floats never rounds across a whole number there (it is within
// |n / d| 2^-24 < 1 / d of the true one, and a quotient that is not whole
// lies at least 1 / d from every whole number), so truncating it is exact.
MODE13_AVX2 __m256i divide_small(__m256i n, __m256 d) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), d));
}

// An edge's start and its three steps, eight faces at once.
struct EdgeLanes {
    __m256i sx, sy, su, sv, x_step, u_step, v_step;
};

// The picture steps of an edge of dy = 1 .. 4 rows: 319 * 256 / dy across
// and 199 * 256 / dy down, with the sign of the change (truncation is the
// same both ways), read from face_steps by a permute.
MODE13_AVX2 __m256i picture_step(__m256i change, __m256i table, __m256i dy) {
    return _mm256_sign_epi32(_mm256_permutevar8x32_epi32(table, dy), change);
}

MODE13_AVX2 EdgeLanes edge_lanes(__m256i sx, __m256i sy, __m256i su, __m256i sv, __m256i ex, __m256i ey,
                                 __m256i eu, __m256i ev) {
    // A level edge (dy = 0) is divided by 1; no row uses it. Lanes of taller
    // faces take any step; no row of theirs is drawn from these.
    const __m256i dy = _mm256_max_epi32(_mm256_sub_epi32(ey, sy), _mm256_set1_epi32(1));
    const __m256i across = _mm256_setr_epi32(0, face_steps.across[1], face_steps.across[2], face_steps.across[3],
                                             face_steps.across[4], 0, 0, 0);
    const __m256i down = _mm256_setr_epi32(0, face_steps.down[1], face_steps.down[2], face_steps.down[3],
                                           face_steps.down[4], 0, 0, 0);
    return EdgeLanes{sx,
                     sy,
                     su,
                     sv,
                     divide_small(_mm256_slli_epi32(_mm256_sub_epi32(ex, sx), fixed_shift), _mm256_cvtepi32_ps(dy)),
                     picture_step(_mm256_sub_epi32(eu, su), across, dy),
                     picture_step(_mm256_sub_epi32(ev, sv), down, dy)};
}

MODE13_AVX2 __m256i edge_select(__m256i upper, __m256i lower, __m256i use_upper) {
    return _mm256_blendv_epi8(lower, upper, use_upper);
}

// The crossing of an edge with row r: the column k steps from its start,
// the picture coordinates k - 1 steps from its start's (k = r - start row).
MODE13_AVX2 void edge_crossing(const EdgeLanes& e, __m256i r, __m256i& x, __m256i& u, __m256i& v) {
    const __m256i k = _mm256_sub_epi32(r, e.sy);
    const __m256i k1 = _mm256_sub_epi32(k, _mm256_set1_epi32(1));
    x = _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(e.sx, fixed_shift), _mm256_mullo_epi32(k, e.x_step)),
                          fixed_shift);
    u = _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(e.su, fixed_shift), _mm256_mullo_epi32(k1, e.u_step)),
                          fixed_shift);
    v = _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(e.sv, fixed_shift), _mm256_mullo_epi32(k1, e.v_step)),
                          fixed_shift);
}

// picture_index, eight at once.
MODE13_AVX2 __m256i picture_index_lanes(__m256i u, __m256i v) {
    const __m256i row = _mm256_srai_epi32(v, fixed_shift);
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(row, 8), _mm256_slli_epi32(row, 6)),
                            _mm256_srai_epi32(u, fixed_shift));
}

// The largest of eight lanes.
MODE13_AVX2 int most_of_lanes(__m256i v) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}
// A slot of eight faces' spans, with the picture pixels of their first two
// pixels.
MODE13_AVX2 void store_slot(RowSpans& spans, int k, size_t i, __m256i pixel, __m256i count, __m256i u, __m256i v,
                            __m256i du, __m256i dv) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.pixel[k] + i), pixel);
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.count[k] + i), count);
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.u[k] + i), u);
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.v[k] + i), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.du[k] + i), du);
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.dv[k] + i), dv);
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.texel0[k] + i), picture_index_lanes(u, v));
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.texel1[k] + i),
                       picture_index_lanes(_mm256_add_epi32(u, du), _mm256_add_epi32(v, dv)));
}

// The corners of eight faces as the row pass orders them: top, middle and
// bottom, each its column and row (the bottom's row is the top's + 2 here)
// and its picture point.
struct TwoRowCorners {
    __m256i xt, yt, ut, vt, xm, ym, um, vm, xb, ub, vb;
};

// The picture coordinate one step from p towards q on an edge of two rows:
// p where they agree, else the middle of the picture, 319 * 256 / 2 or
// 199 * 256 / 2 from either end, which is 159 across and 99 down.
MODE13_AVX2 __m256i half_way(__m256i p, __m256i q, __m256i middle) {
    return _mm256_blendv_epi8(middle, p, _mm256_cmpeq_epi32(p, q));
}

// The spans of faces of two rows, in closed form. An edge of dy = 1 or 2
// rows steps 256 dx / dy columns a row, exactly, so its crossings are whole
// columns or halves floored: the long edge crosses row top + 1 at
// xt + floor((xb - xt) / 2) and row top + 2 at xb. With the middle corner
// between (row top + 1), the short edges cross at xm and at xb: the lower
// row is empty, the upper one shows the top corner's texel at every pixel
// (both crossings carry it, and the step along the row, 256 / w, stays
// under one texel across the w - 1 pixels drawn), so its steps are 0. With
// the middle corner on the top row, the lower row is empty again and the
// upper one runs from the top corner's picture point to the middle
// corner's, crossed by the lower edge at xm + floor((xb - xm) / 2). With it
// on the bottom row, the upper row shows the top texel between the two
// halves and the lower row runs between xb and xm, each end one step from
// the top corner's picture point. Every face then needs one division at
// most: the lanes' one stepped span, on the upper row or the lower one.
MODE13_AVX2 void two_row_spans_avx2(const TwoRowCorners& c, __m256i first, __m256i row_slots, __m256i is_run,
                                    __m256i run_first, __m256i run_count, __m256i run_u, __m256i run_v, size_t i,
                                    RowSpans& spans) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    const __m256i empty = _mm256_set1_epi32(edge_slot_empty);
    const __m256i middle_on_top = _mm256_cmpeq_epi32(c.ym, c.yt);
    const __m256i middle_on_bottom = _mm256_cmpgt_epi32(c.ym, _mm256_add_epi32(c.yt, one));
    const __m256i upper_row = _mm256_add_epi32(c.yt, one);
    const __m256i long_upper = _mm256_add_epi32(c.xt, _mm256_srai_epi32(_mm256_sub_epi32(c.xb, c.xt), 1));
    // The upper row's crossing by a short edge: xm, or half way down from
    // the middle corner (on top) or to it (on the bottom).
    const __m256i short_upper = _mm256_blendv_epi8(
        _mm256_blendv_epi8(c.xm, _mm256_add_epi32(c.xm, _mm256_srai_epi32(_mm256_sub_epi32(c.xb, c.xm), 1)),
                           middle_on_top),
        _mm256_add_epi32(c.xt, _mm256_srai_epi32(_mm256_sub_epi32(c.xm, c.xt), 1)), middle_on_bottom);

    // The stepped span: the upper row with the middle corner on top, the
    // lower row with it on the bottom; a long crossing (xa, ua, va) and a
    // short one (xb, ub, vb).
    const __m256i across = _mm256_set1_epi32(face_steps.across[2] >> fixed_shift);
    const __m256i down = _mm256_set1_epi32(face_steps.down[2] >> fixed_shift);
    const __m256i r = _mm256_blendv_epi8(upper_row, _mm256_add_epi32(upper_row, one), middle_on_bottom);
    const __m256i xa = _mm256_blendv_epi8(long_upper, c.xb, middle_on_bottom);
    const __m256i ua = _mm256_blendv_epi8(c.ut, half_way(c.ut, c.ub, across), middle_on_bottom);
    const __m256i va = _mm256_blendv_epi8(c.vt, half_way(c.vt, c.vb, down), middle_on_bottom);
    const __m256i xb = _mm256_blendv_epi8(short_upper, c.xm, middle_on_bottom);
    const __m256i ub = _mm256_blendv_epi8(c.um, half_way(c.ut, c.um, across), middle_on_bottom);
    const __m256i vb = _mm256_blendv_epi8(c.vm, half_way(c.vt, c.vm, down), middle_on_bottom);
    // Only faces of two rows that are drawn here have a stepped span.
    const __m256i stepped = _mm256_andnot_si256(
        is_run, _mm256_and_si256(_mm256_or_si256(middle_on_top, middle_on_bottom), _mm256_cmpgt_epi32(row_slots, zero)));

    const __m256i short_left = _mm256_cmpgt_epi32(xa, xb);
    const __m256i xl = _mm256_min_epi32(xa, xb), xr = _mm256_max_epi32(xa, xb);
    const __m256i ul = _mm256_blendv_epi8(ua, ub, short_left), vl = _mm256_blendv_epi8(va, vb, short_left);
    const __m256i ur = _mm256_blendv_epi8(ub, ua, short_left), vr = _mm256_blendv_epi8(vb, va, short_left);
    const __m256i span_first = _mm256_max_epi32(xl, zero);
    const __m256i drawn = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi32(xa, empty), _mm256_cmpeq_epi32(xb, empty)),
                                              stepped);
    const __m256i count = _mm256_and_si256(
        _mm256_max_epi32(_mm256_sub_epi32(_mm256_min_epi32(xr, _mm256_set1_epi32(column_limit)), span_first), zero),
        drawn);
    const __m256i pixel = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 8), _mm256_slli_epi32(r, 6)), span_first);
    const __m256i cut = _mm256_min_epi32(xl, zero);
    const __m256i steps_used = _mm256_or_si256(
        _mm256_cmpgt_epi32(count, one), _mm256_and_si256(_mm256_cmpeq_epi32(count, one), _mm256_cmpgt_epi32(zero, cut)));
    __m256i du = zero, dv = zero;
    if (!_mm256_testz_si256(steps_used, steps_used)) {
        // Picture coordinates on the picture: |n| <= 320 * 256, well
        // within divide_small's reach.
        const __m256 w = _mm256_cvtepi32_ps(_mm256_max_epi32(_mm256_add_epi32(_mm256_sub_epi32(xr, xl), one), one));
        du = divide_small(_mm256_slli_epi32(_mm256_add_epi32(_mm256_sub_epi32(ur, ul), one), fixed_shift), w);
        dv = divide_small(_mm256_slli_epi32(_mm256_add_epi32(_mm256_sub_epi32(vr, vl), one), fixed_shift), w);
    }
    const __m256i u = _mm256_sub_epi32(_mm256_slli_epi32(ul, fixed_shift), _mm256_mullo_epi32(du, cut));
    const __m256i v = _mm256_sub_epi32(_mm256_slli_epi32(vl, fixed_shift), _mm256_mullo_epi32(dv, cut));

    // The top texel's run on the upper row, where the span is not stepped.
    const __m256i run_xl = _mm256_min_epi32(long_upper, short_upper);
    const __m256i run_xr = _mm256_max_epi32(long_upper, short_upper);
    const __m256i flat_first = _mm256_max_epi32(run_xl, zero);
    const __m256i flat_drawn = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(long_upper, empty), _mm256_cmpeq_epi32(short_upper, empty)),
                        middle_on_top),
        _mm256_set1_epi32(-1));
    const __m256i flat_count = _mm256_and_si256(
        _mm256_max_epi32(_mm256_sub_epi32(_mm256_min_epi32(run_xr, _mm256_set1_epi32(column_limit)), flat_first), zero),
        flat_drawn);
    const __m256i flat_pixel =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(upper_row, 8), _mm256_slli_epi32(upper_row, 6)), flat_first);

    // The upper row: a one-row face's run, the stepped span (middle corner
    // on top) or the top texel's run; the lower row: the stepped span
    // (middle corner on the bottom) or nothing.
    const __m256i upper_stepped = _mm256_andnot_si256(is_run, middle_on_top);
    const __m256i lower_stepped = _mm256_andnot_si256(is_run, middle_on_bottom);
    __m256i upper_pixel = _mm256_blendv_epi8(flat_pixel, pixel, upper_stepped);
    __m256i upper_count = _mm256_blendv_epi8(flat_count, count, middle_on_top);
    __m256i upper_u = _mm256_blendv_epi8(_mm256_slli_epi32(c.ut, fixed_shift), u, upper_stepped);
    __m256i upper_v = _mm256_blendv_epi8(_mm256_slli_epi32(c.vt, fixed_shift), v, upper_stepped);
    const __m256i upper_du = _mm256_and_si256(du, upper_stepped), upper_dv = _mm256_and_si256(dv, upper_stepped);
    if (!_mm256_testz_si256(is_run, is_run)) {  // most blocks hold no one-row face
        const __m256i run_row = _mm256_add_epi32(_mm256_slli_epi32(first, 8), _mm256_slli_epi32(first, 6));
        upper_pixel = _mm256_blendv_epi8(upper_pixel, _mm256_add_epi32(run_row, run_first), is_run);
        upper_count = _mm256_blendv_epi8(upper_count, run_count, is_run);
        upper_u = _mm256_blendv_epi8(upper_u, run_u, is_run);
        upper_v = _mm256_blendv_epi8(upper_v, run_v, is_run);
    }
    const __m256i lower_count = _mm256_and_si256(count, lower_stepped);
    const __m256i lower_du = _mm256_and_si256(du, lower_stepped), lower_dv = _mm256_and_si256(dv, lower_stepped);

    // Slot 0 is the upper row unless the screen starts below it (a run's
    // row is always its first); slot 1 is the lower row.
    const __m256i from_upper = _mm256_or_si256(is_run, _mm256_cmpeq_epi32(first, upper_row));
    store_slot(spans, 0, i, _mm256_blendv_epi8(pixel, upper_pixel, from_upper),
               _mm256_blendv_epi8(lower_count, upper_count, from_upper), _mm256_blendv_epi8(u, upper_u, from_upper),
               _mm256_blendv_epi8(v, upper_v, from_upper), _mm256_blendv_epi8(lower_du, upper_du, from_upper),
               _mm256_blendv_epi8(lower_dv, upper_dv, from_upper));
    // A lower row that draws nothing is left out of the face's slots, so
    // the drawing loop never looks at it.
    const __m256i lower_drawn =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(lower_count, zero), _mm256_cmpgt_epi32(row_slots, one));
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.rows + i),
                       _mm256_blendv_epi8(_mm256_min_epi32(row_slots, one), row_slots, lower_drawn));
    if (!_mm256_testz_si256(lower_drawn, lower_drawn)) {
        store_slot(spans, 1, i, pixel, lower_count, u, v, lower_du, lower_dv);
    }
}

// Kept faces i .. i + 7 of count as the row pass takes them: their
// corners by row, the slots each draws from, and the runs' slot 0.
struct BlockLanes {
    __m256i xt, yt, ut, vt, xm, ym, um, vm, xb_, yb_, ub_, vb_;
    __m256i first, row_slots, is_run, run_first, run_count, run_u, run_v;
};

MODE13_AVX2 BlockLanes block_lanes(const KeptFaces& kept, size_t i, size_t count) {
    const __m256i pa = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.a + i));
    const __m256i pb = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.b + i));
    const __m256i pc = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.c + i));
    const __m256i ax = _mm256_srai_epi32(_mm256_slli_epi32(pa, 16), 16), ay = _mm256_srai_epi32(pa, 16);
    const __m256i bx = _mm256_srai_epi32(_mm256_slli_epi32(pb, 16), 16), by = _mm256_srai_epi32(pb, 16);
    const __m256i cx = _mm256_srai_epi32(_mm256_slli_epi32(pc, 16), 16), cy = _mm256_srai_epi32(pc, 16);
    const __m256i run = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.run + i));
    const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.first + i));
    const __m256i last = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.last + i));
    const __m256i one = _mm256_set1_epi32(1);

    // Top, middle and bottom corner, chosen as fill_face_rows chooses them.
    const __m256i b_above_a = _mm256_cmpgt_epi32(ay, by);
    const __m256i t_a = _mm256_andnot_si256(_mm256_or_si256(b_above_a, _mm256_cmpgt_epi32(ay, cy)),
                                            _mm256_set1_epi32(-1));  // ay <= by and ay <= cy
    const __m256i t_b = _mm256_andnot_si256(_mm256_cmpgt_epi32(by, cy), b_above_a);  // ay > by, by <= cy
    const __m256i b_a = _mm256_and_si256(b_above_a, _mm256_cmpgt_epi32(ay, cy));    // ay > by, ay > cy
    const __m256i b_b = _mm256_andnot_si256(b_above_a, _mm256_cmpgt_epi32(by, cy));  // ay <= by, by > cy
    const __m256i not_t_or_b_a = _mm256_or_si256(t_a, b_a), not_t_or_b_b = _mm256_or_si256(t_b, b_b);
    const __m256i m_a = _mm256_andnot_si256(not_t_or_b_a, _mm256_set1_epi32(-1));
    const __m256i m_b = _mm256_andnot_si256(not_t_or_b_b, _mm256_set1_epi32(-1));
    // The picture corners: u 0, 0, 319 and v 0, 199, 199.
    const __m256i u0 = _mm256_setzero_si256(), u2 = _mm256_set1_epi32(screen_width - 1);
    const __m256i v0 = _mm256_setzero_si256(), v1 = _mm256_set1_epi32(screen_height - 1);
    const __m256i xt = select3(ax, bx, cx, t_a, t_b), yt = select3(ay, by, cy, t_a, t_b);
    const __m256i ut = select3(u0, u0, u2, t_a, t_b), vt = select3(v0, v1, v1, t_a, t_b);
    const __m256i xm = select3(ax, bx, cx, m_a, m_b), ym = select3(ay, by, cy, m_a, m_b);
    const __m256i um = select3(u0, u0, u2, m_a, m_b), vm = select3(v0, v1, v1, m_a, m_b);
    const __m256i xb_ = select3(ax, bx, cx, b_a, b_b), yb_ = select3(ay, by, cy, b_a, b_b);
    const __m256i ub_ = select3(u0, u0, u2, b_a, b_b), vb_ = select3(v0, v1, v1, b_a, b_b);

    const __m256i height = _mm256_sub_epi32(yb_, yt);
    const __m256i is_run = _mm256_cmpgt_epi32(run, _mm256_setzero_si256());
    const __m256i is_short = _mm256_andnot_si256(
        is_run, _mm256_and_si256(_mm256_cmpgt_epi32(height, one),
                                 _mm256_cmpgt_epi32(_mm256_set1_epi32(short_face_rows + 1), height)));
    // The slots each face draws from: 1 for a run, its rows for a short
    // face, 0 for a face left to fill_face_rows.
    const __m256i in_block = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(count - i)),
                                                _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i row_slots = _mm256_and_si256(
        in_block, _mm256_or_si256(_mm256_and_si256(is_run, one),
                                  _mm256_and_si256(is_short, _mm256_add_epi32(_mm256_sub_epi32(last, first), one))));
    // The runs' slot 0: their columns, and the top corner's picture point.
    const __m256i mask = _mm256_set1_epi32(run_column_mask);
    const __m256i run_first = _mm256_and_si256(run, mask);
    const __m256i run_count = _mm256_sub_epi32(_mm256_and_si256(_mm256_srai_epi32(run, run_column_bits), mask), run_first);
    const __m256i run_top = _mm256_srai_epi32(run, 2 * run_column_bits);
    const __m256i run_u = _mm256_and_si256(_mm256_cmpeq_epi32(run_top, _mm256_set1_epi32(2)),
                                           _mm256_set1_epi32(to_fixed(screen_width - 1)));
    const __m256i run_v = _mm256_andnot_si256(_mm256_cmpeq_epi32(run_top, _mm256_setzero_si256()),
                                              _mm256_set1_epi32(to_fixed(screen_height - 1)));

    return BlockLanes{xt, yt, ut, vt, xm, ym, um, vm, xb_, yb_, ub_, vb_,
                      first, row_slots, is_run, run_first, run_count, run_u, run_v};
}

// Whether kept faces i .. i + 7 of count all draw from runs or have two
// rows (or none of the row pass's slots): then the closed form of two-row
// faces draws them.
MODE13_AVX2 bool two_row_block(const KeptFaces& kept, size_t i, size_t count) {
    const __m256i pa = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.a + i));
    const __m256i pb = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.b + i));
    const __m256i pc = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.c + i));
    const __m256i ay = _mm256_srai_epi32(pa, 16), by = _mm256_srai_epi32(pb, 16), cy = _mm256_srai_epi32(pc, 16);
    const __m256i height = _mm256_sub_epi32(_mm256_max_epi32(_mm256_max_epi32(ay, by), cy),
                                            _mm256_min_epi32(_mm256_min_epi32(ay, by), cy));
    const __m256i run = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept.run + i));
    const __m256i in_block = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(count - i)),
                                                _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // Taller faces go to fill_face_rows and take no slots either.
    const __m256i other = _mm256_and_si256(
        in_block, _mm256_andnot_si256(_mm256_cmpgt_epi32(run, _mm256_setzero_si256()),
                                      _mm256_and_si256(_mm256_cmpgt_epi32(height, _mm256_set1_epi32(2)),
                                                       _mm256_cmpgt_epi32(_mm256_set1_epi32(short_face_rows + 1), height))));
    return _mm256_testz_si256(other, other);
}

// Kept faces i .. i + 7 of count, all drawing from runs or of two rows,
// apart from the general row pass so that each keeps its own values in
// registers.
__attribute__((target("avx2"), noinline)) void two_row_faces_avx2(const KeptFaces& kept, size_t i, size_t count,
                                                                  RowSpans& spans) {
    const BlockLanes l = block_lanes(kept, i, count);
    const TwoRowCorners corners{l.xt, l.yt, l.ut, l.vt, l.xm, l.ym, l.um, l.vm, l.xb_, l.ub_, l.vb_};
    two_row_spans_avx2(corners, l.first, l.row_slots, l.is_run, l.run_first, l.run_count, l.run_u, l.run_v, i,
                       spans);
}

// Kept faces i .. i + 7 of count, the very arithmetic of the scalar form
// lane by lane. Lanes past the count hold what earlier blocks left: they
// are worked out, given no slots, and never read.
__attribute__((target("avx2"))) void short_face_rows_avx2(const KeptFaces& kept, size_t i, size_t count,
                                                          RowSpans& spans) {
    if (two_row_block(kept, i, count)) {
        two_row_faces_avx2(kept, i, count, spans);
        return;
    }
    const auto [xt, yt, ut, vt, xm, ym, um, vm, xb_, yb_, ub_, vb_, first, row_slots, is_run, run_first, run_count,
                run_u, run_v] = block_lanes(kept, i, count);
    const __m256i one = _mm256_set1_epi32(1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(spans.rows + i), row_slots);
    const int slots = most_of_lanes(row_slots);
    if (slots == 0) {
        return;
    }
    const EdgeLanes long_edge = edge_lanes(xt, yt, ut, vt, xb_, yb_, ub_, vb_);
    const EdgeLanes upper = edge_lanes(xt, yt, ut, vt, xm, ym, um, vm);
    const EdgeLanes lower = edge_lanes(xm, ym, um, vm, xb_, yb_, ub_, vb_);
    const __m256i empty = _mm256_set1_epi32(edge_slot_empty);
    const __m256i zero = _mm256_setzero_si256();
    for (int k = 0; k < slots; ++k) {
        const __m256i slot = _mm256_set1_epi32(k);
        const __m256i r = _mm256_add_epi32(first, slot);
        const __m256i use_upper = _mm256_cmpgt_epi32(_mm256_add_epi32(ym, one), r);  // r <= ym
        const EdgeLanes short_edge{edge_select(upper.sx, lower.sx, use_upper),
                                   edge_select(upper.sy, lower.sy, use_upper),
                                   edge_select(upper.su, lower.su, use_upper),
                                   edge_select(upper.sv, lower.sv, use_upper),
                                   edge_select(upper.x_step, lower.x_step, use_upper),
                                   edge_select(upper.u_step, lower.u_step, use_upper),
                                   edge_select(upper.v_step, lower.v_step, use_upper)};
        __m256i xa, ua, va, xb, ub, vb;
        edge_crossing(long_edge, r, xa, ua, va);
        edge_crossing(short_edge, r, xb, ub, vb);
        const __m256i short_left = _mm256_cmpgt_epi32(xa, xb);
        const __m256i xl = _mm256_min_epi32(xa, xb), xr = _mm256_max_epi32(xa, xb);
        const __m256i ul = _mm256_blendv_epi8(ua, ub, short_left), vl = _mm256_blendv_epi8(va, vb, short_left);
        const __m256i ur = _mm256_blendv_epi8(ub, ua, short_left), vr = _mm256_blendv_epi8(vb, va, short_left);
        const __m256i span_first = _mm256_max_epi32(xl, zero);
        const __m256i span_stop = _mm256_min_epi32(xr, _mm256_set1_epi32(column_limit));
        const __m256i drawn = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi32(xa, empty), _mm256_cmpeq_epi32(xb, empty)),
                                                  _mm256_cmpgt_epi32(row_slots, slot));
        __m256i pixel = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 8), _mm256_slli_epi32(r, 6)), span_first);
        __m256i count = _mm256_and_si256(_mm256_max_epi32(_mm256_sub_epi32(span_stop, span_first), zero), drawn);
        // The steps along the row from the unclipped ends, and the picture
        // point at the first drawn column: one step more for every column
        // cut off at column 0. Where the span draws, the point lies on the
        // picture, so the 32-bit products give it exactly. Where no span
        // has more than its own left end, as often on a face's first row,
        // the steps are never used and are left 0.
        const __m256i cut = _mm256_min_epi32(xl, zero);
        const __m256i steps_used = _mm256_or_si256(
            _mm256_cmpgt_epi32(count, one), _mm256_and_si256(_mm256_cmpeq_epi32(count, one), _mm256_cmpgt_epi32(zero, cut)));
        __m256i du = zero, dv = zero;
        if (!_mm256_testz_si256(steps_used, steps_used)) {
            // The crossings' picture coordinates lie on the picture, so
            // |n| <= 320 * 256, well within divide_small's reach.
            const __m256 w =
                _mm256_cvtepi32_ps(_mm256_max_epi32(_mm256_add_epi32(_mm256_sub_epi32(xr, xl), one), one));
            du = divide_small(_mm256_slli_epi32(_mm256_add_epi32(_mm256_sub_epi32(ur, ul), one), fixed_shift), w);
            dv = divide_small(_mm256_slli_epi32(_mm256_add_epi32(_mm256_sub_epi32(vr, vl), one), fixed_shift), w);
        }
        __m256i u = _mm256_sub_epi32(_mm256_slli_epi32(ul, fixed_shift), _mm256_mullo_epi32(du, cut));
        __m256i v = _mm256_sub_epi32(_mm256_slli_epi32(vl, fixed_shift), _mm256_mullo_epi32(dv, cut));
        __m256i du_out = du, dv_out = dv;
        if (k == 0) {
            const __m256i run_pixel =
                _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 8), _mm256_slli_epi32(r, 6)), run_first);
            pixel = _mm256_blendv_epi8(pixel, run_pixel, is_run);
            count = _mm256_blendv_epi8(count, run_count, is_run);
            u = _mm256_blendv_epi8(u, run_u, is_run);
            v = _mm256_blendv_epi8(v, run_v, is_run);
            du_out = _mm256_andnot_si256(is_run, du);
            dv_out = _mm256_andnot_si256(is_run, dv);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(spans.pixel[k] + i), pixel);
        _mm256_store_si256(reinterpret_cast<__m256i*>(spans.count[k] + i), count);
        _mm256_store_si256(reinterpret_cast<__m256i*>(spans.u[k] + i), u);
        _mm256_store_si256(reinterpret_cast<__m256i*>(spans.v[k] + i), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(spans.du[k] + i), du_out);
        _mm256_store_si256(reinterpret_cast<__m256i*>(spans.dv[k] + i), dv_out);
        _mm256_store_si256(reinterpret_cast<__m256i*>(spans.texel0[k] + i), picture_index_lanes(u, v));
        _mm256_store_si256(reinterpret_cast<__m256i*>(spans.texel1[k] + i),
                           picture_index_lanes(_mm256_add_epi32(u, du_out), _mm256_add_epi32(v, dv_out)));
    }
}
#endif

#ifdef MODE13_WASM_VECTORS
// The row pass in WebAssembly's 128-bit vectors, four faces a step, with the
// AVX2 form's arithmetic. WebAssembly has no estimate of the inverse: the
// span steps are divided exactly in floats instead (see divide_exact).

// n / d truncated toward zero, for |n| < 2^24 and 1 <= d < 2^24: n and d
// are exact floats, and their float quotient, rounded once, lies within
// |n / d| 2^-24 < 1 / d of the true one, while a quotient that is not whole
// lies at least 1 / d from the next whole number: the rounding never
// reaches one, and a whole quotient is exact. Truncating gives the
// quotient.
inline v128_t divide_exact(v128_t n, v128_t d) {
    return wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_div(wasm_f32x4_convert_i32x4(n), wasm_f32x4_convert_i32x4(d)));
}

// The same for steps whose quotients stay below 2^22 in magnitude, those
// along a row (|n| <= 320 * 256) and an edge's picture steps (|n| <=
// 319 * 256): the float quotient truncated in floats,
// then turned to an integer by adding 1.5 * 2^23, which puts every whole
// number of that range exactly in the low bits of the sum. The engine
// makes one instruction of each step, where the saturating truncation
// takes several.
inline v128_t divide_span_step(v128_t n, v128_t d) {
    const v128_t quotient = wasm_f32x4_trunc(wasm_f32x4_div(wasm_f32x4_convert_i32x4(n), d));
    return wasm_i32x4_sub(wasm_f32x4_add(quotient, wasm_f32x4_splat(12582912.0f)), wasm_i32x4_splat(0x4B400000));
}

inline v128_t select3_simd128(v128_t in_a, v128_t in_b, v128_t in_c, v128_t is_a, v128_t is_b) {
    return wasm_v128_bitselect(in_a, wasm_v128_bitselect(in_b, in_c, is_b), is_a);
}

struct EdgeLanes4 {
    v128_t sx, sy, su, sv, x_step, u_step, v_step;
};

// An edge's start and steps, as edge_lanes works them out. The picture
// steps are divided here too, by the edge's rows as a float: a picture
// coordinate changes by 0 or plus or minus 319 or 199, so each quotient
// lies below 2^17 and divide_span_step gives it exactly, the same
// truncated step as face_steps holds, in fewer instructions than reading
// the tables by swizzles.
inline EdgeLanes4 edge_lanes_simd128(v128_t sx, v128_t sy, v128_t su, v128_t sv, v128_t ex, v128_t ey, v128_t eu,
                                     v128_t ev) {
    const v128_t dy = wasm_i32x4_max(wasm_i32x4_sub(ey, sy), wasm_i32x4_splat(1));
    const v128_t rows = wasm_f32x4_convert_i32x4(dy);
    return EdgeLanes4{sx,
                      sy,
                      su,
                      sv,
                      divide_exact(wasm_i32x4_shl(wasm_i32x4_sub(ex, sx), fixed_shift), dy),
                      divide_span_step(wasm_i32x4_shl(wasm_i32x4_sub(eu, su), fixed_shift), rows),
                      divide_span_step(wasm_i32x4_shl(wasm_i32x4_sub(ev, sv), fixed_shift), rows)};
}

// An edge as the row loop steps it: the crossing at row r is
// (x0 + r x_step) >> 8 and the picture point (u0 + r u_step) >> 8 and
// (v0 + r v_step) >> 8, the start moved back to row 0. The lanes' sums
// wrap, so the values are those of edge_crossing_simd128 to the bit.
struct EdgeRows4 {
    v128_t x0, u0, v0, x_step, u_step, v_step;
};

inline EdgeRows4 edge_rows_simd128(const EdgeLanes4& e) {
    const v128_t sy1 = wasm_i32x4_add(e.sy, wasm_i32x4_splat(1));
    return EdgeRows4{wasm_i32x4_sub(wasm_i32x4_shl(e.sx, fixed_shift), wasm_i32x4_mul(e.sy, e.x_step)),
                     wasm_i32x4_sub(wasm_i32x4_shl(e.su, fixed_shift), wasm_i32x4_mul(sy1, e.u_step)),
                     wasm_i32x4_sub(wasm_i32x4_shl(e.sv, fixed_shift), wasm_i32x4_mul(sy1, e.v_step)),
                     e.x_step,
                     e.u_step,
                     e.v_step};
}

inline void edge_row_crossing_simd128(const EdgeRows4& e, v128_t r, v128_t& x, v128_t& u, v128_t& v) {
    x = wasm_i32x4_shr(wasm_i32x4_add(e.x0, wasm_i32x4_mul(r, e.x_step)), fixed_shift);
    u = wasm_i32x4_shr(wasm_i32x4_add(e.u0, wasm_i32x4_mul(r, e.u_step)), fixed_shift);
    v = wasm_i32x4_shr(wasm_i32x4_add(e.v0, wasm_i32x4_mul(r, e.v_step)), fixed_shift);
}

inline v128_t picture_index_simd128(v128_t u, v128_t v) {
    const v128_t row = wasm_i32x4_shr(v, fixed_shift);
    return wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_shl(row, 8), wasm_i32x4_shl(row, 6)),
                          wasm_i32x4_shr(u, fixed_shift));
}

inline int most_of_lanes_simd128(v128_t v) {
    v = wasm_i32x4_max(v, wasm_i32x4_shuffle(v, v, 2, 3, 0, 1));
    v = wasm_i32x4_max(v, wasm_i32x4_shuffle(v, v, 1, 0, 3, 2));
    return wasm_i32x4_extract_lane(v, 0);
}

// Kept faces i .. i + 3 of count as the row pass takes them, as
// block_lanes gives them eight at a time.
struct BlockLanes4 {
    v128_t xt, yt, ut, vt, xm, ym, um, vm, xb_, yb_, ub_, vb_;
    v128_t first, row_slots, is_run, run_first, run_count, run_u, run_v;
};

inline v128_t lanes_in_block(size_t i, size_t count) {
    return wasm_i32x4_gt(wasm_i32x4_splat(static_cast<int32_t>(count - i)), wasm_i32x4_make(0, 1, 2, 3));
}

inline BlockLanes4 block_lanes_simd128(const KeptFaces& kept, size_t i, size_t count) {
    const v128_t pa = wasm_v128_load(kept.a + i);
    const v128_t pb = wasm_v128_load(kept.b + i);
    const v128_t pc = wasm_v128_load(kept.c + i);
    const v128_t ax = wasm_i32x4_shr(wasm_i32x4_shl(pa, 16), 16), ay = wasm_i32x4_shr(pa, 16);
    const v128_t bx = wasm_i32x4_shr(wasm_i32x4_shl(pb, 16), 16), by = wasm_i32x4_shr(pb, 16);
    const v128_t cx = wasm_i32x4_shr(wasm_i32x4_shl(pc, 16), 16), cy = wasm_i32x4_shr(pc, 16);
    const v128_t run = wasm_v128_load(kept.run + i);
    const v128_t first = wasm_v128_load(kept.first + i);
    const v128_t last = wasm_v128_load(kept.last + i);
    const v128_t one = wasm_i32x4_splat(1);
    const v128_t zero = wasm_i32x4_splat(0);

    // Top, middle and bottom corner, chosen as fill_face_rows chooses them.
    const v128_t b_above_a = wasm_i32x4_gt(ay, by);
    const v128_t t_a = wasm_v128_not(wasm_v128_or(b_above_a, wasm_i32x4_gt(ay, cy)));
    const v128_t t_b = wasm_v128_andnot(b_above_a, wasm_i32x4_gt(by, cy));
    const v128_t b_a = wasm_v128_and(b_above_a, wasm_i32x4_gt(ay, cy));
    const v128_t b_b = wasm_v128_andnot(wasm_i32x4_gt(by, cy), b_above_a);
    const v128_t m_a = wasm_v128_not(wasm_v128_or(t_a, b_a));
    const v128_t m_b = wasm_v128_not(wasm_v128_or(t_b, b_b));
    // The picture corners: u is 319 at corner c only, v is 199 but at
    // corner a; each one mask operation.
    const v128_t u2 = wasm_i32x4_splat(screen_width - 1), v1 = wasm_i32x4_splat(screen_height - 1);
    // The top corner's row is the least, the bottom's the greatest, the
    // middle's the rest of the sum (the rows are int16 values).
    const v128_t xt = select3_simd128(ax, bx, cx, t_a, t_b);
    const v128_t yt = wasm_i32x4_min(wasm_i32x4_min(ay, by), cy);
    const v128_t ut = wasm_v128_andnot(u2, wasm_v128_or(t_a, t_b)), vt = wasm_v128_andnot(v1, t_a);
    const v128_t yb_ = wasm_i32x4_max(wasm_i32x4_max(ay, by), cy);
    const v128_t xm = select3_simd128(ax, bx, cx, m_a, m_b);
    const v128_t ym = wasm_i32x4_sub(wasm_i32x4_sub(wasm_i32x4_add(wasm_i32x4_add(ay, by), cy), yt), yb_);
    const v128_t um = wasm_v128_andnot(u2, wasm_v128_or(m_a, m_b)), vm = wasm_v128_andnot(v1, m_a);
    const v128_t xb_ = select3_simd128(ax, bx, cx, b_a, b_b);
    const v128_t ub_ = wasm_v128_andnot(u2, wasm_v128_or(b_a, b_b)), vb_ = wasm_v128_andnot(v1, b_a);

    const v128_t height = wasm_i32x4_sub(yb_, yt);
    const v128_t is_run = wasm_i32x4_gt(run, zero);
    const v128_t is_short = wasm_v128_andnot(
        wasm_v128_and(wasm_i32x4_gt(height, one), wasm_i32x4_gt(wasm_i32x4_splat(wasm_short_face_rows + 1), height)),
        is_run);
    const v128_t row_slots = wasm_v128_and(
        lanes_in_block(i, count),
        wasm_v128_or(wasm_v128_and(is_run, one),
                     wasm_v128_and(is_short, wasm_i32x4_add(wasm_i32x4_sub(last, first), one))));
    const v128_t mask = wasm_i32x4_splat(run_column_mask);
    const v128_t run_first = wasm_v128_and(run, mask);
    const v128_t run_count = wasm_i32x4_sub(wasm_v128_and(wasm_i32x4_shr(run, run_column_bits), mask), run_first);
    const v128_t run_top = wasm_i32x4_shr(run, 2 * run_column_bits);
    const v128_t run_u =
        wasm_v128_and(wasm_i32x4_eq(run_top, wasm_i32x4_splat(2)), wasm_i32x4_splat(to_fixed(screen_width - 1)));
    const v128_t run_v = wasm_v128_andnot(wasm_i32x4_splat(to_fixed(screen_height - 1)), wasm_i32x4_eq(run_top, zero));
    return BlockLanes4{xt, yt, ut, vt, xm, ym, um, vm, xb_, yb_, ub_, vb_,
                       first, row_slots, is_run, run_first, run_count, run_u, run_v};
}

// A slot of four faces' spans, with the picture pixels of their first two
// pixels. A span that draws nothing is given its row's first pixel and
// picture pixel 0, so that the drawing loop can read and write back its
// two pixels unchanged (short_span_simd128) instead of testing its count;
// a span of fewer than two pixels takes its first texel as its second, so
// that the drawing loop reads the second texel without a choice.
inline void store_slot_simd128(RowSpans& spans, int k, size_t i, v128_t first, v128_t pixel, v128_t count, v128_t u,
                               v128_t v, v128_t du, v128_t dv) {
    const v128_t drawn = wasm_i32x4_gt(count, wasm_i32x4_splat(0));
    const v128_t row = wasm_i32x4_add(first, wasm_i32x4_splat(k));
    const v128_t row_start = wasm_i32x4_add(wasm_i32x4_shl(row, 8), wasm_i32x4_shl(row, 6));
    wasm_v128_store(spans.pixel[k] + i, wasm_v128_bitselect(pixel, row_start, drawn));
    wasm_v128_store(spans.count[k] + i, count);
    wasm_v128_store(spans.u[k] + i, u);
    wasm_v128_store(spans.v[k] + i, v);
    wasm_v128_store(spans.du[k] + i, du);
    wasm_v128_store(spans.dv[k] + i, dv);
    const v128_t texel0 = wasm_v128_and(picture_index_simd128(u, v), drawn);
    wasm_v128_store(spans.texel0[k] + i, texel0);
    wasm_v128_store(spans.texel1[k] + i,
                    wasm_v128_bitselect(picture_index_simd128(wasm_i32x4_add(u, du), wasm_i32x4_add(v, dv)), texel0,
                                        wasm_i32x4_eq(count, wasm_i32x4_splat(2))));
}

// Whether kept faces i .. i + 3 of count all draw from runs or have two
// rows (or take none of the row pass's slots), as two_row_block tells.
inline bool two_row_block_simd128(const KeptFaces& kept, size_t i, size_t count) {
    const v128_t ay = wasm_i32x4_shr(wasm_v128_load(kept.a + i), 16);
    const v128_t by = wasm_i32x4_shr(wasm_v128_load(kept.b + i), 16);
    const v128_t cy = wasm_i32x4_shr(wasm_v128_load(kept.c + i), 16);
    const v128_t height = wasm_i32x4_sub(wasm_i32x4_max(wasm_i32x4_max(ay, by), cy),
                                         wasm_i32x4_min(wasm_i32x4_min(ay, by), cy));
    const v128_t run = wasm_v128_load(kept.run + i);
    const v128_t other = wasm_v128_and(
        lanes_in_block(i, count),
        wasm_v128_andnot(wasm_v128_and(wasm_i32x4_gt(height, wasm_i32x4_splat(2)),
                                       wasm_i32x4_gt(wasm_i32x4_splat(wasm_short_face_rows + 1), height)),
                         wasm_i32x4_gt(run, wasm_i32x4_splat(0))));
    return !wasm_v128_any_true(other);
}

inline v128_t half_way_simd128(v128_t p, v128_t q, v128_t middle) {
    return wasm_v128_bitselect(p, middle, wasm_i32x4_eq(p, q));
}

// The closed form of faces of two rows, four at a time, as
// two_row_spans_avx2 works it out (see there).
[[gnu::noinline]] void two_row_faces_simd128(const KeptFaces& kept, size_t i, size_t count, RowSpans& spans) {
    const BlockLanes4 c = block_lanes_simd128(kept, i, count);
    const v128_t zero = wasm_i32x4_splat(0), one = wasm_i32x4_splat(1);
    const v128_t empty = wasm_i32x4_splat(edge_slot_empty);
    const v128_t middle_on_top = wasm_i32x4_eq(c.ym, c.yt);
    const v128_t middle_on_bottom = wasm_i32x4_gt(c.ym, wasm_i32x4_add(c.yt, one));
    const v128_t upper_row = wasm_i32x4_add(c.yt, one);
    const v128_t long_upper = wasm_i32x4_add(c.xt, wasm_i32x4_shr(wasm_i32x4_sub(c.xb_, c.xt), 1));
    const v128_t short_upper = wasm_v128_bitselect(
        wasm_i32x4_add(c.xt, wasm_i32x4_shr(wasm_i32x4_sub(c.xm, c.xt), 1)),
        wasm_v128_bitselect(wasm_i32x4_add(c.xm, wasm_i32x4_shr(wasm_i32x4_sub(c.xb_, c.xm), 1)), c.xm,
                            middle_on_top),
        middle_on_bottom);

    const v128_t across = wasm_i32x4_splat(face_steps.across[2] >> fixed_shift);
    const v128_t down = wasm_i32x4_splat(face_steps.down[2] >> fixed_shift);
    const v128_t r = wasm_v128_bitselect(wasm_i32x4_add(upper_row, one), upper_row, middle_on_bottom);
    const v128_t xa = wasm_v128_bitselect(c.xb_, long_upper, middle_on_bottom);
    const v128_t ua = wasm_v128_bitselect(half_way_simd128(c.ut, c.ub_, across), c.ut, middle_on_bottom);
    const v128_t va = wasm_v128_bitselect(half_way_simd128(c.vt, c.vb_, down), c.vt, middle_on_bottom);
    const v128_t xb = wasm_v128_bitselect(c.xm, short_upper, middle_on_bottom);
    const v128_t ub = wasm_v128_bitselect(half_way_simd128(c.ut, c.um, across), c.um, middle_on_bottom);
    const v128_t vb = wasm_v128_bitselect(half_way_simd128(c.vt, c.vm, down), c.vm, middle_on_bottom);
    const v128_t stepped = wasm_v128_andnot(
        wasm_v128_and(wasm_v128_or(middle_on_top, middle_on_bottom), wasm_i32x4_gt(c.row_slots, zero)), c.is_run);

    const v128_t short_left = wasm_i32x4_gt(xa, xb);
    const v128_t xl = wasm_i32x4_min(xa, xb), xr = wasm_i32x4_max(xa, xb);
    const v128_t ul = wasm_v128_bitselect(ub, ua, short_left), vl = wasm_v128_bitselect(vb, va, short_left);
    const v128_t ur = wasm_v128_bitselect(ua, ub, short_left), vr = wasm_v128_bitselect(va, vb, short_left);
    const v128_t span_first = wasm_i32x4_max(xl, zero);
    const v128_t drawn =
        wasm_v128_andnot(stepped, wasm_v128_or(wasm_i32x4_eq(xa, empty), wasm_i32x4_eq(xb, empty)));
    const v128_t count4 = wasm_v128_and(
        wasm_i32x4_max(wasm_i32x4_sub(wasm_i32x4_min(xr, wasm_i32x4_splat(column_limit)), span_first), zero), drawn);
    const v128_t pixel = wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_shl(r, 8), wasm_i32x4_shl(r, 6)), span_first);
    const v128_t cut = wasm_i32x4_min(xl, zero);
    const v128_t w = wasm_f32x4_convert_i32x4(wasm_i32x4_max(wasm_i32x4_add(wasm_i32x4_sub(xr, xl), one), one));
    const v128_t du = divide_span_step(wasm_i32x4_shl(wasm_i32x4_add(wasm_i32x4_sub(ur, ul), one), fixed_shift), w);
    const v128_t dv = divide_span_step(wasm_i32x4_shl(wasm_i32x4_add(wasm_i32x4_sub(vr, vl), one), fixed_shift), w);
    const v128_t u = wasm_i32x4_sub(wasm_i32x4_shl(ul, fixed_shift), wasm_i32x4_mul(du, cut));
    const v128_t v = wasm_i32x4_sub(wasm_i32x4_shl(vl, fixed_shift), wasm_i32x4_mul(dv, cut));

    // The top texel's run on the upper row, where the span is not stepped.
    const v128_t run_xl = wasm_i32x4_min(long_upper, short_upper);
    const v128_t run_xr = wasm_i32x4_max(long_upper, short_upper);
    const v128_t flat_first = wasm_i32x4_max(run_xl, zero);
    const v128_t flat_drawn = wasm_v128_not(wasm_v128_or(
        wasm_v128_or(wasm_i32x4_eq(long_upper, empty), wasm_i32x4_eq(short_upper, empty)), middle_on_top));
    const v128_t flat_count = wasm_v128_and(
        wasm_i32x4_max(wasm_i32x4_sub(wasm_i32x4_min(run_xr, wasm_i32x4_splat(column_limit)), flat_first), zero),
        flat_drawn);
    const v128_t flat_pixel =
        wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_shl(upper_row, 8), wasm_i32x4_shl(upper_row, 6)), flat_first);

    const v128_t upper_stepped = wasm_v128_andnot(middle_on_top, c.is_run);
    const v128_t lower_stepped = wasm_v128_andnot(middle_on_bottom, c.is_run);
    v128_t upper_pixel = wasm_v128_bitselect(pixel, flat_pixel, upper_stepped);
    v128_t upper_count = wasm_v128_bitselect(count4, flat_count, middle_on_top);
    v128_t upper_u = wasm_v128_bitselect(u, wasm_i32x4_shl(c.ut, fixed_shift), upper_stepped);
    v128_t upper_v = wasm_v128_bitselect(v, wasm_i32x4_shl(c.vt, fixed_shift), upper_stepped);
    const v128_t upper_du = wasm_v128_and(du, upper_stepped), upper_dv = wasm_v128_and(dv, upper_stepped);
    if (wasm_v128_any_true(c.is_run)) {
        const v128_t run_row = wasm_i32x4_add(wasm_i32x4_shl(c.first, 8), wasm_i32x4_shl(c.first, 6));
        upper_pixel = wasm_v128_bitselect(wasm_i32x4_add(run_row, c.run_first), upper_pixel, c.is_run);
        upper_count = wasm_v128_bitselect(c.run_count, upper_count, c.is_run);
        upper_u = wasm_v128_bitselect(c.run_u, upper_u, c.is_run);
        upper_v = wasm_v128_bitselect(c.run_v, upper_v, c.is_run);
    }
    const v128_t lower_count = wasm_v128_and(count4, lower_stepped);
    const v128_t lower_du = wasm_v128_and(du, lower_stepped), lower_dv = wasm_v128_and(dv, lower_stepped);

    const v128_t from_upper = wasm_v128_or(c.is_run, wasm_i32x4_eq(c.first, upper_row));
    store_slot_simd128(spans, 0, i, c.first, wasm_v128_bitselect(upper_pixel, pixel, from_upper),
                       wasm_v128_bitselect(upper_count, lower_count, from_upper),
                       wasm_v128_bitselect(upper_u, u, from_upper), wasm_v128_bitselect(upper_v, v, from_upper),
                       wasm_v128_bitselect(upper_du, lower_du, from_upper),
                       wasm_v128_bitselect(upper_dv, lower_dv, from_upper));
    const v128_t lower_drawn =
        wasm_v128_andnot(wasm_i32x4_gt(c.row_slots, one), wasm_i32x4_eq(lower_count, zero));
    wasm_v128_store(spans.rows + i,
                    wasm_v128_bitselect(c.row_slots, wasm_i32x4_min(c.row_slots, one), lower_drawn));
    if (wasm_v128_any_true(lower_drawn)) {
        store_slot_simd128(spans, 1, i, c.first, pixel, lower_count, u, v, lower_du, lower_dv);
    }
}

// Kept faces i .. i + 3 of count, the scalar form's arithmetic lane by
// lane: blocks of two-row faces in closed form, the rest row by row.
// Lanes past the count hold what earlier blocks left: they are worked
// out, given no slots, and never read.
[[gnu::always_inline]] inline void short_face_rows_simd128(const KeptFaces& kept, size_t i, size_t count,
                                                           RowSpans& spans) {
    if (two_row_block_simd128(kept, i, count)) {
        two_row_faces_simd128(kept, i, count, spans);
        return;
    }
    // A one-row face needs nothing of its run here: its one row, worked out
    // from its edges, crosses at its two bottom corners, both at the top
    // corner's picture point, and its steps, 256 / w truncated for a row w
    // columns wide, carry none of its pixels off that texel: it draws the
    // run's pixels and texels.
    const auto [xt, yt, ut, vt, xm, ym, um, vm, xb_, yb_, ub_, vb_, first, row_slots, is_run, run_first, run_count,
                run_u, run_v] = block_lanes_simd128(kept, i, count);
    const v128_t one = wasm_i32x4_splat(1);
    const v128_t zero = wasm_i32x4_splat(0);
    wasm_v128_store(spans.rows + i, row_slots);
    const int slots = most_of_lanes_simd128(row_slots);
    if (slots == 0) {
        return;
    }
    const EdgeRows4 long_edge = edge_rows_simd128(edge_lanes_simd128(xt, yt, ut, vt, xb_, yb_, ub_, vb_));
    const EdgeRows4 upper = edge_rows_simd128(edge_lanes_simd128(xt, yt, ut, vt, xm, ym, um, vm));
    const EdgeRows4 lower = edge_rows_simd128(edge_lanes_simd128(xm, ym, um, vm, xb_, yb_, ub_, vb_));
    const v128_t empty = wasm_i32x4_splat(edge_slot_empty);
    // Slots k below this use the upper short edge (their row is not below
    // the middle corner's): one comparison a slot.
    const v128_t upper_slots = wasm_i32x4_add(wasm_i32x4_sub(ym, first), one);
    // Every crossing lies between its edge's corners, so only a face with
    // a corner left of column 0 has spans cut there: for the rest the span
    // starts at its left crossing's picture point, not waiting on the
    // steps' divisions.
    const bool cut_at_left = wasm_i32x4_bitmask(wasm_i32x4_min(wasm_i32x4_min(xt, xm), xb_)) != 0;
    for (int k = 0; k < slots; ++k) {
        const v128_t slot = wasm_i32x4_splat(k);
        const v128_t r = wasm_i32x4_add(first, slot);
        const v128_t use_upper = wasm_i32x4_gt(upper_slots, slot);
        const EdgeRows4 short_edge{wasm_v128_bitselect(upper.x0, lower.x0, use_upper),
                                   wasm_v128_bitselect(upper.u0, lower.u0, use_upper),
                                   wasm_v128_bitselect(upper.v0, lower.v0, use_upper),
                                   wasm_v128_bitselect(upper.x_step, lower.x_step, use_upper),
                                   wasm_v128_bitselect(upper.u_step, lower.u_step, use_upper),
                                   wasm_v128_bitselect(upper.v_step, lower.v_step, use_upper)};
        v128_t xa, ua, va, xb, ub, vb;
        edge_row_crossing_simd128(long_edge, r, xa, ua, va);
        edge_row_crossing_simd128(short_edge, r, xb, ub, vb);
        const v128_t short_left = wasm_i32x4_gt(xa, xb);
        const v128_t xl = wasm_i32x4_min(xa, xb), xr = wasm_i32x4_max(xa, xb);
        const v128_t ul = wasm_v128_bitselect(ub, ua, short_left), vl = wasm_v128_bitselect(vb, va, short_left);
        const v128_t ur = wasm_v128_bitselect(ua, ub, short_left), vr = wasm_v128_bitselect(va, vb, short_left);
        const v128_t span_first = wasm_i32x4_max(xl, zero);
        const v128_t span_stop = wasm_i32x4_min(xr, wasm_i32x4_splat(column_limit));
        // A crossing at 9999 empties the row. Only the right one needs the
        // test: a left one at 9999 leaves the span no pixel before column
        // 319 anyway.
        const v128_t drawn = wasm_v128_andnot(wasm_i32x4_gt(row_slots, slot), wasm_i32x4_eq(xr, empty));
        const v128_t pixel =
            wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_shl(r, 8), wasm_i32x4_shl(r, 6)), span_first);
        const v128_t count4 =
            wasm_v128_and(wasm_i32x4_max(wasm_i32x4_sub(span_stop, span_first), zero), drawn);
        const v128_t w =
            wasm_f32x4_convert_i32x4(wasm_i32x4_max(wasm_i32x4_add(wasm_i32x4_sub(xr, xl), one), one));
        const v128_t du = divide_span_step(wasm_i32x4_shl(wasm_i32x4_add(wasm_i32x4_sub(ur, ul), one), fixed_shift), w);
        const v128_t dv = divide_span_step(wasm_i32x4_shl(wasm_i32x4_add(wasm_i32x4_sub(vr, vl), one), fixed_shift), w);
        // As in the AVX2 form: the picture point one step on for every
        // column cut off at column 0.
        v128_t u = wasm_i32x4_shl(ul, fixed_shift);
        v128_t v = wasm_i32x4_shl(vl, fixed_shift);
        if (cut_at_left) {
            const v128_t cut = wasm_i32x4_min(xl, zero);
            u = wasm_i32x4_sub(u, wasm_i32x4_mul(du, cut));
            v = wasm_i32x4_sub(v, wasm_i32x4_mul(dv, cut));
        }
        store_slot_simd128(spans, k, i, first, pixel, count4, u, v, du, dv);
    }
}

// Every block of kept faces 0 .. count in one call: the engine builds the
// pass's vector constants once a call, not once a block.
[[gnu::noinline]] void kept_face_rows_simd128(const KeptFaces& kept, size_t count, RowSpans& spans) {
    for (size_t i = 0; i < count; i += 4) {
        short_face_rows_simd128(kept, i, count, spans);
    }
}
#endif

}  // namespace

int32_t one_row_run(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
    const int32_t y_min = std::min({a.y, b.y, c.y});
    if ((a.y == y_min) + (b.y == y_min) + (c.y == y_min) != 1) {
        return 0;  // flat top: both crossings are the bottom corner's column
    }
    const int top = a.y == y_min ? 0 : (b.y == y_min ? 1 : 2);
    const int32_t x1 = top == 0 ? b.x : a.x;
    const int32_t x2 = top == 2 ? b.x : c.x;
    const int32_t first = std::max(std::min(x1, x2), 0);
    const int32_t stop = std::min(std::max(x1, x2), column_limit);
    if (first >= stop || x1 == edge_slot_empty || x2 == edge_slot_empty) {
        return 0;
    }
    return pack_run(first, stop, top);
}

namespace {

// fill_face_rows into target.
void fill_rows_of(DrawTarget target, ScreenPoint a, ScreenPoint b, ScreenPoint c, float d, int32_t first_row,
                  int32_t last_row) {
    const int32_t x[3] = {a.x, b.x, c.x};
    const int32_t y[3] = {a.y, b.y, c.y};
#ifdef MODE13_RANGECHECK
    check_face(y, first_row, last_row);
#endif
    // Corners by row: top, middle, bottom. Of two corners on one row either
    // may come first, since a level edge crosses no row; top and bottom
    // differ, as the face has rows below its top corner. Rows down to the
    // middle corner are crossed by the long edge and the upper short one,
    // the rest by the long edge and the lower short one.
    const int t = y[0] <= y[1] ? (y[0] <= y[2] ? 0 : 2) : (y[1] <= y[2] ? 1 : 2);
    const int bottom = y[0] > y[1] ? (y[0] > y[2] ? 0 : 2) : (y[1] > y[2] ? 1 : 2);
    const int m = 3 - t - bottom;
    const FaceEdge long_edge = face_edge(x, y, t, bottom);
    const int32_t upper_last = std::min(y[m], last_row);
    if (first_row <= upper_last) {
        face_rows(target, first_row, upper_last, long_edge, face_edge(x, y, t, m), d);
    }
    const int32_t lower_first = std::max(first_row, y[m] + 1);
    if (lower_first <= last_row) {
        face_rows(target, lower_first, last_row, long_edge, face_edge(x, y, m, bottom), d);
    }
}

// A kept face of five rows or more, kept apart from the loop over the
// short ones so that their loop keeps its values in registers.
[[gnu::noinline]] void fill_tall_face(DrawTarget target, const KeptFaces& kept, size_t i, int32_t first_row,
                                      int32_t last_row) {
    const int32_t first = std::max(kept.first[i], first_row);
    const int32_t last = std::min(kept.last[i], last_row);
    if (first <= last) {
        fill_rows_of(target, kept.a[i], kept.b[i], kept.c[i], kept.d[i], first, last);
    }
}

#ifdef MODE13_WASM_VECTORS
// The depths a span of 0, 1 or 2 pixels is compared at, as limits: +inf
// for a pixel it draws, -inf for one it does not. Loaded from memory,
// since the engine builds a vector constant anew at every use.
constexpr float no_limit = std::numeric_limits<float>::infinity();
alignas(8) constexpr float short_span_limits[3][2] = {
    {-no_limit, -no_limit}, {no_limit, -no_limit}, {no_limit, no_limit}};

// A span of at most two pixels without a branch: which spans draw follows
// no pattern the processor could learn, and a wrong guess costs more than
// the work. Both pixels are read and written back, unchanged where the
// face is not nearer or the span is shorter: the second pixel lies on the
// same row (a span stops short of column 319), and a span of no pixels
// stands at its row's first pixel and picture pixel 0 (store_slot_simd128),
// all in the drawing thread's own row. texel1 is texel0 for a span of one
// (store_slot_simd128), since the second pixel's index may lie off the
// picture. A pixel past the span is compared at depth -inf, which no
// depth is below: pmin(d, limit) is d for a limit of +inf, and -inf (or
// d where d is -inf or not a number, which no depth is below either) for
// a limit of -inf; one instruction where a mask of the span's lanes would
// take a bitselect's three. The depths written back are pmax(old, that),
// the old depth unless it is below, again one instruction. The colour mask
// is the depth mask narrowed twice, which needs no constant.
[[gnu::always_inline]] inline void short_span_simd128(uint8_t* colour_at, float* depth_at, const uint8_t* texture,
                                                     int32_t texel0, int32_t texel1, int32_t n, float d) {
    const v128_t old_depth = wasm_v128_load64_zero(depth_at);
    const v128_t depth = wasm_f32x4_splat(d);
    const v128_t limited = wasm_f32x4_pmin(depth, wasm_v128_load64_zero(short_span_limits[n]));
    const v128_t nearer = wasm_f32x4_lt(old_depth, limited);
    const v128_t texels = wasm_u8x16_replace_lane(wasm_u8x16_splat(texture[texel0]), 1, texture[texel1]);
    const v128_t old_colour = wasm_v128_load16_splat(colour_at);
    const v128_t narrow = wasm_i16x8_narrow_i32x4(nearer, nearer);
    const v128_t mask = wasm_i8x16_narrow_i16x8(narrow, narrow);
    wasm_v128_store16_lane(colour_at, wasm_v128_bitselect(texels, old_colour, mask), 0);
    wasm_v128_store64_lane(depth_at, wasm_f32x4_pmax(old_depth, limited), 0);
}
#endif

// The drawing of fill_kept_faces and fill_kept_faces_in_rows: with
// windowed false every row of every face, with no test of the window;
// with simd128_spans (WebAssembly's simd128 form) short spans drawn by
// short_span_simd128.
template <bool windowed, bool simd128_spans>
[[gnu::always_inline]] inline void draw_kept_faces(const KeptFaces& kept, size_t count, DrawTarget target,
                                                   int32_t first_row, int32_t last_row) {
    RowSpans spans;
#ifdef MODE13_X86_VECTORS
    if (vector_form() == VectorForm::avx2) {
        for (size_t i = 0; i < count; i += 8) {
            short_face_rows_avx2(kept, i, count, spans);
        }
    } else
#endif
#ifdef MODE13_WASM_VECTORS
    if (vector_form() == VectorForm::simd128) {
        kept_face_rows_simd128(kept, count, spans);
    } else
#endif
    {
        for (size_t i = 0; i < count; ++i) {
            short_face_rows_scalar(kept, i, spans);
        }
    }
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
#ifdef MODE13_WASM_VECTORS
            if (simd128_spans && n <= 2) {
                short_span_simd128(frame + pixel, depth + pixel, texture, spans.texel0[k][i], spans.texel1[k][i], n,
                                   d);
                continue;
            }
#endif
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

// draw_kept_faces with short spans drawn as the form in force draws them.
template <bool windowed>
void draw_kept_faces_in_form(const KeptFaces& kept, size_t count, DrawTarget target, int32_t first_row,
                             int32_t last_row) {
#ifdef MODE13_WASM_VECTORS
    if (vector_form() == VectorForm::simd128) {
        draw_kept_faces<windowed, true>(kept, count, target, first_row, last_row);
        return;
    }
#endif
    draw_kept_faces<windowed, false>(kept, count, target, first_row, last_row);
}

}  // namespace

void fill_kept_faces(const KeptFaces& kept, size_t count, DrawTarget target) {
    draw_kept_faces_in_form<false>(kept, count, target, 0, screen_height - 1);
}

void fill_kept_faces_in_rows(const KeptFaces& kept, size_t count, int32_t first_row, int32_t last_row) {
    draw_kept_faces_in_form<true>(kept, count, frame_target(), first_row, last_row);
}

void fill_face_rows(ScreenPoint a, ScreenPoint b, ScreenPoint c, float d, int32_t first_row, int32_t last_row) {
    fill_rows_of(frame_target(), a, b, c, d, first_row, last_row);
}

namespace {

#ifdef MODE13_X86_VECTORS
// Eight pixels a step: the depths compared as one, the mask of the lanes
// taken packed down to bytes for the colours. Gives the pixel it stopped
// at.
__attribute__((target("avx2"))) int32_t put_nearer_avx2(DrawTarget into, DrawTarget from, float least,
                                                         int32_t first, int32_t stop) {
    const __m256 floor = _mm256_set1_ps(least);
    int32_t p = first;
    for (; p + 8 <= stop; p += 8) {
        const __m256 old_depth = _mm256_loadu_ps(into.depth + p);
        const __m256 new_depth = _mm256_loadu_ps(from.depth + p);
        const __m256 taken = _mm256_and_ps(_mm256_cmp_ps(old_depth, new_depth, _CMP_LT_OQ),
                                           _mm256_cmp_ps(floor, new_depth, _CMP_LE_OQ));
        if (_mm256_movemask_ps(taken) == 0) {
            continue;
        }
        _mm256_storeu_ps(into.depth + p, _mm256_blendv_ps(old_depth, new_depth, taken));
        const __m256i mask16 = _mm256_packs_epi32(_mm256_castps_si256(taken), _mm256_castps_si256(taken));
        const __m256i mask8 = _mm256_packs_epi16(mask16, mask16);  // per half: its 4 lanes' bytes, four times
        const __m128i mask = _mm_unpacklo_epi32(_mm256_castsi256_si128(mask8), _mm256_extracti128_si256(mask8, 1));
        const __m128i old_colour = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(into.colour + p));
        const __m128i new_colour = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from.colour + p));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(into.colour + p), _mm_blendv_epi8(old_colour, new_colour, mask));
    }
    return p;
}
#endif

}  // namespace

void put_nearer(DrawTarget into, DrawTarget from, float least, int32_t first, int32_t count) {
    const int32_t stop = first + count;
#ifdef MODE13_X86_VECTORS
    if (vector_form() == VectorForm::avx2) {
        first = put_nearer_avx2(into, from, least, first, stop);
    }
#endif
    for (int32_t p = first; p < stop; ++p) {
        // Without a branch: which of the two is nearer changes from pixel to
        // pixel where layers of faces lie in front of one another.
        const bool taken = (into.depth[p] < from.depth[p]) & (least <= from.depth[p]);
        into.depth[p] = taken ? from.depth[p] : into.depth[p];
        into.colour[p] = taken ? from.colour[p] : into.colour[p];
    }
}

}  // namespace mode13
