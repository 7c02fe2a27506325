// The filler as the renderer runs it, without an edge table: every row
// below a face's top corner is crossed by exactly two of its edges, the
// long one from the top corner to the bottom one and one of the two short
// ones, so each row's two crossings are worked out straight from those
// edges, and only for the rows asked for.
#include "render/fill.h"

#include <algorithm>

#include "math/divide.h"
#include "math/fixed.h"
#include "math/screen.h"
#include "render/fill_forms.h"
#include "render/render_state.h"
#include "render/vector_form.h"

#ifdef MODE13_RANGECHECK
#include <cstdio>
#include <cstdlib>
#endif

namespace mode13 {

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

namespace {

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

}  // namespace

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

namespace {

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
// pass 256 times the edge's own extent, and k - 1 picture steps never pass
// the picture's.
struct FaceEdge {
    int32_t s_x, s_y, dy, x_step;
    int32_t su, sv;          // the picture point of corner s, in fixed point
    int32_t u_step, v_step;  // the picture steps, worked out once for every row
};

[[gnu::always_inline]] inline FaceEdge face_edge(const int32_t* x, const int32_t* y, int s, int e) {
    FaceEdge edge;
    edge.s_x = x[s];
    edge.s_y = y[s];
    edge.dy = y[e] - y[s];
    edge.x_step = divide_truncating(to_fixed(x[e] - x[s]), edge.dy);
    edge.su = to_fixed(face_u[s]);
    edge.sv = to_fixed(face_v[s]);
    edge.u_step = face_step(face_u[e] - face_u[s], picture_width_step, face_steps.across, edge.dy);
    edge.v_step = face_step(face_v[e] - face_v[s], picture_height_step, face_steps.down, edge.dy);
    return edge;
}

// The crossing's column at row r, in fixed point.
[[gnu::always_inline]] inline int32_t face_column(const FaceEdge& edge, int32_t r) {
    return to_fixed(edge.s_x) + (r - edge.s_y) * edge.x_step;
}

// The crossing's picture point at row r, in fixed point: row s_y + 1
// shows corner s's own.
[[gnu::always_inline]] inline void face_picture_fixed(const FaceEdge& edge, int32_t r, int32_t& u,
                                                      int32_t& v) {
    const int32_t steps = r - edge.s_y - 1;
    u = edge.su + steps * edge.u_step;
    v = edge.sv + steps * edge.v_step;
}

// The crossing's picture column and row at row r (whole).
[[gnu::always_inline]] inline void face_picture(const FaceEdge& edge, int32_t r, int32_t& u, int32_t& v) {
    face_picture_fixed(edge, r, u, v);
    u = fixed_floor(u);
    v = fixed_floor(v);
}

// Rows r .. last of a face, crossed by edges a and b. The left end is the
// smaller column. Which edge's crossing would have held which slot of the
// edge table makes no difference: on equal columns the span is empty, and a
// crossing at 9999 empties the row from either slot. Nothing more is worked
// out for a row that draws nothing. The crossings and their picture points
// move on by their edges' steps from row to row.
[[gnu::always_inline]] inline void face_rows(DrawTarget target, int32_t r, int32_t last, const FaceEdge& a,
                                             const FaceEdge& b, float d) {
    int32_t xa_fixed = face_column(a, r);
    int32_t xb_fixed = face_column(b, r);
    int32_t ua_fixed, va_fixed, ub_fixed, vb_fixed;
    face_picture_fixed(a, r, ua_fixed, va_fixed);
    face_picture_fixed(b, r, ub_fixed, vb_fixed);
    for (; r <= last; ++r, xa_fixed += a.x_step, xb_fixed += b.x_step, ua_fixed += a.u_step,
                      va_fixed += a.v_step, ub_fixed += b.u_step, vb_fixed += b.v_step) {
        const int32_t xa = fixed_floor(xa_fixed);
        const int32_t xb = fixed_floor(xb_fixed);
        const int32_t xl = std::min(xa, xb);
        const int32_t xr = std::max(xa, xb);
        const int32_t first = std::max(xl, 0);
        const int32_t stop = std::min(xr, column_limit);
        if (first >= stop || xa == edge_slot_empty || xb == edge_slot_empty) {
            continue;
        }
        const int32_t ua = fixed_floor(ua_fixed), va = fixed_floor(va_fixed);
        const int32_t ub = fixed_floor(ub_fixed), vb = fixed_floor(vb_fixed);
        if (xb < xa) {
            draw_span(target, r, first, stop, xl, ub, vb, xr, ua, va, d);
        } else {
            draw_span(target, r, first, stop, xl, ua, va, xr, ub, vb, d);
        }
    }
}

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

}  // namespace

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

namespace {

// The row pass of a block's kept faces in the form in force, eight faces
// at a time in AVX2, else one at a time.
[[gnu::always_inline]] inline void short_face_rows(const KeptFaces& kept, size_t count, RowSpans& spans) {
    if constexpr (x86_forms_built) {
        if (vector_form() == VectorForm::avx2) {
            kept_face_rows_avx2(kept, count, spans);
            return;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        short_face_rows_scalar(kept, i, spans);
    }
}

// fill_kept_faces and fill_kept_faces_in_rows in the form in force: the
// simd128 form has a drawing of its own; the scalar and AVX2 forms share
// this one, short spans drawn pixel by pixel.
template <bool windowed>
void draw_kept_faces(const KeptFaces& kept, size_t count, DrawTarget target, int32_t first_row,
                     int32_t last_row) {
    if constexpr (simd128_form_built) {
        if (vector_form() == VectorForm::simd128) {
            draw_kept_faces_simd128(kept, count, target, first_row, last_row, windowed);
            return;
        }
    }
    draw_kept_faces_by<windowed>(
        kept, count, target, first_row, last_row,
        [](const KeptFaces& faces, size_t n, RowSpans& spans) { short_face_rows(faces, n, spans); },
        [](uint8_t*, float*, const uint8_t*, int32_t, int32_t, int32_t, float) { return false; });
}

}  // namespace

void fill_kept_faces(const KeptFaces& kept, size_t count, DrawTarget target) {
    draw_kept_faces<false>(kept, count, target, 0, screen_height - 1);
}

void fill_kept_faces_in_rows(const KeptFaces& kept, size_t count, int32_t first_row, int32_t last_row) {
    draw_kept_faces<true>(kept, count, frame_target(), first_row, last_row);
}

void fill_face_rows(ScreenPoint a, ScreenPoint b, ScreenPoint c, float d, int32_t first_row, int32_t last_row) {
    fill_rows_of(frame_target(), a, b, c, d, first_row, last_row);
}

}  // namespace mode13
