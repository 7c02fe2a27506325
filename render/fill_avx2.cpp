// The filler's AVX2 form: the span loop eight pixels a step, and the row
// pass eight faces a step, each lane doing the scalar form's arithmetic.
#include "render/vector_form.h"

#ifdef MODE13_X86_VECTORS

#include <immintrin.h>

#include "render/fill_forms.h"

namespace mode13 {

// Eight pixels a step, for long spans: the eight depths compared as one,
// the texels gathered, and where a pixel is not nearer its old colour and
// depth written back unchanged; eight that are all farther are passed
// over. Only the span's own pixels are touched, all in the drawing thread's
// own rows or target. A texel is read as the aligned 32-bit word holding it, which
// never reaches past the picture's last byte. The last pixels, fewer than
// eight, one by one.
MODE13_AVX2_FORM void span_pixels_avx2(uint8_t* __restrict colour_row, float* __restrict depth_row,
                                       const uint8_t* __restrict texture, int32_t first, int32_t stop,
                                       int32_t uf, int32_t vf, int32_t du, int32_t dv, float d) {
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
    span_pixels_one_by_one(colour_row, depth_row, texture, x, stop, _mm256_cvtsi256_si32(u),
                           _mm256_cvtsi256_si32(v), du, dv, d);
}

namespace {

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

// The picture step of an edge of dy rows whose picture coordinate changes
// by change (0, or plus or minus the whole picture): full / dy as
// face_steps holds it, with the sign of the change (truncation is the same
// both ways).
MODE13_AVX2 __m256i picture_step(__m256i change, __m256 full, __m256 dy) {
    return _mm256_sign_epi32(_mm256_cvttps_epi32(_mm256_div_ps(full, dy)), change);
}

MODE13_AVX2 EdgeLanes edge_lanes(__m256i sx, __m256i sy, __m256i su, __m256i sv, __m256i ex, __m256i ey,
                                 __m256i eu, __m256i ev) {
    // A level edge (dy = 0) is divided by 1; no row uses it. Lanes of taller
    // faces take any step; no row of theirs is drawn from these.
    // The picture steps are divide_small's quotients too (319 * 256 and
    // 199 * 256 are below 2^24).
    const __m256 dy = _mm256_cvtepi32_ps(_mm256_max_epi32(_mm256_sub_epi32(ey, sy), _mm256_set1_epi32(1)));
    const __m256 across = _mm256_set1_ps(static_cast<float>(picture_width_step));
    const __m256 down = _mm256_set1_ps(static_cast<float>(picture_height_step));
    return EdgeLanes{sx,
                     sy,
                     su,
                     sv,
                     divide_small(_mm256_slli_epi32(_mm256_sub_epi32(ex, sx), fixed_shift), dy),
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
                                 _mm256_cmpgt_epi32(_mm256_set1_epi32(avx2_short_face_rows + 1), height)));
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
        in_block,
        _mm256_andnot_si256(
            _mm256_cmpgt_epi32(run, _mm256_setzero_si256()),
            _mm256_and_si256(_mm256_cmpgt_epi32(height, _mm256_set1_epi32(2)),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(avx2_short_face_rows + 1), height))));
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
MODE13_AVX2 void short_face_rows_avx2(const KeptFaces& kept, size_t i, size_t count, RowSpans& spans) {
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

}  // namespace

MODE13_AVX2_FORM void kept_face_rows_avx2(const KeptFaces& kept, size_t count, RowSpans& spans) {
    for (size_t i = 0; i < count; i += 8) {
        short_face_rows_avx2(kept, i, count, spans);
    }
}

}  // namespace mode13

#endif
