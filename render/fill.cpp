// The filler as the renderer runs it. It gives the bytes of the edge-table
// form in fill_reference.cpp without the table: every row below the top
// corner is crossed by exactly two edges, the long one from the top corner
// to the bottom one and one of the two short ones, so each row's two
// crossings are worked out straight from those edges' formulas.
#include "render/fill.h"

#include <algorithm>

#include "assets/pcx.h"
#include "math/divide.h"
#include "math/fixed.h"
#include "render/fill_checks.h"
#include "render/render_state.h"
#include "render/vector_form.h"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define MODE13_X86_VECTORS 1
#include <immintrin.h>
#endif


namespace mode13 {

RasterCorner corners[3];

namespace {

constexpr int32_t column_limit = screen_width - 1;  // 319: every span stops before it

// A crossing whose column is 9999 reads as an empty slot of the edge table:
// the row it lies on draws nothing.
constexpr int32_t edge_slot_empty = 9999;

#ifdef MODE13_RANGECHECK
using fill_checks::check_corners;
using fill_checks::check_span;
#endif

// One edge walked down the rows, from upper end s to lower end e. Row
// s.y + k (k = 1 .. dy) has the column k steps from s and the picture
// coordinates k - 1 steps, since those start at the corner's own values.
// Every value stays within 32 bits: corners are 16-bit, so k steps never
// pass 256 times the edge's own extent. The column is needed on every row;
// the picture coordinates only where a span draws, so their steps are
// worked out the first time one does.
struct Edge {
    int32_t x;  // the column at the current row, fixed point
    int32_t x_step;
    int32_t s_y, dy;
    int32_t s_u, s_v, e_u, e_v;
    int32_t u_step, v_step;
    bool picture_steps;  // u_step and v_step worked out
};

[[gnu::always_inline]] inline Edge start_edge(const RasterCorner& s, const RasterCorner& e, int32_t r) {
    Edge edge;
    edge.s_y = s.y;
    edge.dy = e.y - s.y;
    edge.x_step = divide_truncating(to_fixed(e.x - s.x), edge.dy);
    edge.x = to_fixed(s.x) + (r - s.y) * edge.x_step;
    edge.s_u = s.u;
    edge.s_v = s.v;
    edge.e_u = e.u;
    edge.e_v = e.v;
    edge.u_step = 0;
    edge.v_step = 0;
    edge.picture_steps = false;
    return edge;
}

// Picture column and row (whole) of the edge's crossing at row r.
[[gnu::always_inline]] inline void picture_at(Edge& edge, int32_t r, int32_t& u, int32_t& v) {
    const int32_t steps = r - edge.s_y - 1;
    if (steps == 0) {  // the row below the upper end: the corner's own
        u = edge.s_u;
        v = edge.s_v;
        return;
    }
    if (!edge.picture_steps) {
        edge.u_step = divide_truncating(to_fixed(edge.e_u - edge.s_u), edge.dy);
        edge.v_step = divide_truncating(to_fixed(edge.e_v - edge.s_v), edge.dy);
        edge.picture_steps = true;
    }
    u = fixed_floor(to_fixed(edge.s_u) + steps * edge.u_step);
    v = fixed_floor(to_fixed(edge.s_v) + steps * edge.v_step);
}

#ifdef MODE13_X86_VECTORS
// Eight pixels a step, for long spans: the eight depths compared as one,
// the texels gathered, and where a pixel is not nearer its old colour and
// depth written back unchanged; eight that are all farther are passed
// over. Only the span's own pixels are touched, all in the drawing thread's
// own rows. A texel is read as the aligned 32-bit word holding it, which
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
    for (int32_t x = first; x < stop; ++x) {
        if (depth_row[x] < d) {  // strictly nearer: on equal depths the face drawn first stays
            colour_row[x] = texture[fixed_floor(vf) * screen_width + fixed_floor(uf)];
            depth_row[x] = d;
        }
        uf += du;  // next column's picture coordinates, drawn or not
        vf += dv;
    }
}

// Draws columns first .. stop - 1 of row r, 0 <= first < stop <= 319, from
// the span whose ends are the crossings (xl, ul, vl) and (xr, ur, vr).
[[gnu::always_inline]] inline void draw_span(int32_t r, int32_t first, int32_t stop, int32_t xl, int32_t ul,
                                             int32_t vl, int32_t xr, int32_t ur, int32_t vr, float d) {
    uint8_t* const colour_row = frame_buffer.data() + r * screen_width;
    float* const depth_row = depth_buffer.data() + r * screen_width;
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

// Row r, crossed by edges a and b. The left end is the smaller column.
// Which edge's crossing held which slot of the edge table makes no
// difference: on equal columns the span is empty, and a crossing at 9999
// empties the row from either slot. Nothing more is worked out for a row
// that draws nothing.
[[gnu::always_inline]] inline void draw_row(int32_t r, Edge& a, Edge& b, float d) {
    const int32_t xa = fixed_floor(a.x);
    const int32_t xb = fixed_floor(b.x);
    const int32_t xl = std::min(xa, xb);
    const int32_t xr = std::max(xa, xb);
    const int32_t first = std::max(xl, 0);
    const int32_t stop = std::min(xr, column_limit);  // the last column is never written
    if (first >= stop || xa == edge_slot_empty || xb == edge_slot_empty) {
        return;
    }
    int32_t ua, va, ub, vb;
    picture_at(a, r, ua, va);
    picture_at(b, r, ub, vb);
    if (xb < xa) {
        draw_span(r, first, stop, xl, ub, vb, xr, ua, va, d);
    } else {
        draw_span(r, first, stop, xl, ua, va, xr, ub, vb, d);
    }
}

// Rows r .. last crossed by edges a and b; a is left one step past last.
[[gnu::always_inline]] inline void draw_rows(int32_t r, int32_t last, Edge& a, Edge& b, float d) {
    for (;;) {
        draw_row(r, a, b, d);
        a.x += a.x_step;
        if (++r > last) {
            return;
        }
        b.x += b.x_step;
    }
}

// --- faces from projection ------------------------------------------------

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

// An edge of a face, from corner s to corner e below it.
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

// Rows r .. last of a face, crossed by edges a and b.
[[gnu::always_inline]] inline void face_rows(int32_t r, int32_t last, const FaceEdge& a, const FaceEdge& b, float d) {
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
            draw_span(r, first, stop, xl, ub, vb, xr, ua, va, d);
        } else {
            draw_span(r, first, stop, xl, ua, va, xr, ub, vb, d);
        }
    }
}

}  // namespace

void fill_triangle_rows(const RasterCorner* c, float d, int32_t row_begin, int32_t row_end) {
#ifdef MODE13_RANGECHECK
    check_corners(c, row_begin, row_end);
#endif
    // Only rows below the top corner, down to the bottom one, are crossed.
    const int32_t y0 = c[0].y, y1 = c[1].y, y2 = c[2].y;
    const int32_t first_row = std::max(std::min(std::min(y0, y1), y2) + 1, row_begin);
    const int32_t last_row = std::min(std::max(std::max(y0, y1), y2), row_end - 1);
    // A crossing never lies outside the corners' columns, since the column
    // step truncates toward zero. Spans then end at column 0 or before,
    // start at 319 or after, or, all in one column, are empty.
    const int32_t x_min = std::min(std::min(c[0].x, c[1].x), c[2].x);
    const int32_t x_max = std::max(std::max(c[0].x, c[1].x), c[2].x);
    if (first_row > last_row || x_max <= 0 || x_min >= column_limit || x_min == x_max) {
        return;
    }
    // Corners by row: top, middle, bottom. Of two corners on one row either
    // may come first, since a level edge crosses no row; top and bottom
    // differ, as the rows above show there are some.
    const int t = y0 <= y1 ? (y0 <= y2 ? 0 : 2) : (y1 <= y2 ? 1 : 2);
    const int b = y0 > y1 ? (y0 > y2 ? 0 : 2) : (y1 > y2 ? 1 : 2);
    const RasterCorner& top = c[t];
    const RasterCorner& mid = c[3 - t - b];
    const RasterCorner& bottom = c[b];

    // Rows down to the middle corner are crossed by the long edge and the
    // upper short edge, the rest by the long edge and the lower short one.
    Edge long_edge = start_edge(top, bottom, first_row);
    int32_t r = first_row;
    if (r <= mid.y) {
        const int32_t upper_last = std::min(mid.y, last_row);
        Edge upper = start_edge(top, mid, r);
        draw_rows(r, upper_last, long_edge, upper, d);
        r = upper_last + 1;
    }
    if (r <= last_row) {
        Edge lower = start_edge(mid, bottom, r);
        draw_rows(r, last_row, lower, long_edge, d);
    }
}

void fill_face_rows(ScreenPoint a, ScreenPoint b, ScreenPoint c, float d, int32_t first_row, int32_t last_row) {
    const int32_t x[3] = {a.x, b.x, c.x};
    const int32_t y[3] = {a.y, b.y, c.y};
#ifdef MODE13_RANGECHECK
    const RasterCorner corners_of_face[3] = {{x[0], y[0], face_u[0], face_v[0]},
                                             {x[1], y[1], face_u[1], face_v[1]},
                                             {x[2], y[2], face_u[2], face_v[2]}};
    check_corners(corners_of_face, first_row, last_row + 1);
    MODE13_RANGE(first_row > std::min({y[0], y[1], y[2]}) && last_row <= std::max({y[0], y[1], y[2]}),
                 "rows %d..%d of a face on rows %d, %d, %d", first_row, last_row, y[0], y[1], y[2]);
#endif
    const int t = y[0] <= y[1] ? (y[0] <= y[2] ? 0 : 2) : (y[1] <= y[2] ? 1 : 2);
    const int bottom = y[0] > y[1] ? (y[0] > y[2] ? 0 : 2) : (y[1] > y[2] ? 1 : 2);
    const int m = 3 - t - bottom;
    const FaceEdge long_edge = face_edge(x, y, t, bottom);
    const int32_t upper_last = std::min(y[m], last_row);
    if (first_row <= upper_last) {
        face_rows(first_row, upper_last, long_edge, face_edge(x, y, t, m), d);
    }
    const int32_t lower_first = std::max(first_row, y[m] + 1);
    if (lower_first <= last_row) {
        face_rows(lower_first, last_row, long_edge, face_edge(x, y, m, bottom), d);
    }
}

void fill_triangle(float face_depth) { fill_triangle_rows(corners, biased_depth(face_depth), 0, screen_height); }

}  // namespace mode13
