// The filler's form in WebAssembly's 128-bit vectors: the span loop eight
// pixels a step, the row pass four faces a step with the AVX2 form's
// arithmetic, and spans of one or two pixels drawn without a branch.
#include "render/vector_form.h"

#ifdef MODE13_WASM_VECTORS

#include <wasm_simd128.h>

#include <limits>

#include "render/fill_forms.h"

namespace mode13 {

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

namespace {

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

}  // namespace

void draw_kept_faces_simd128(const KeptFaces& kept, size_t count, DrawTarget target, int32_t first_row,
                             int32_t last_row, bool windowed) {
    const auto row_pass = [](const KeptFaces& faces, size_t n, RowSpans& spans) {
        kept_face_rows_simd128(faces, n, spans);
    };
    const auto short_span = [](uint8_t* colour_at, float* depth_at, const uint8_t* texture, int32_t texel0,
                               int32_t texel1, int32_t n, float d) {
        if (n > 2) {
            return false;
        }
        short_span_simd128(colour_at, depth_at, texture, texel0, texel1, n, d);
        return true;
    };
    if (windowed) {
        draw_kept_faces_by<true>(kept, count, target, first_row, last_row, row_pass, short_span);
    } else {
        draw_kept_faces_by<false>(kept, count, target, first_row, last_row, row_pass, short_span);
    }
}

}  // namespace mode13

#endif
