#include "render/face_pass.h"

#include <algorithm>

#include "math/screen.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/vector_form.h"

#ifdef MODE13_X86_VECTORS
#include <immintrin.h>
#endif
#ifdef MODE13_WASM_VECTORS
#include <wasm_simd128.h>
#endif

namespace mode13 {

namespace {

constexpr int32_t column_limit = screen_width - 1;  // 319
constexpr int32_t last_row = screen_height - 1;     // 199

// One face. Every test alone drops the face, so they are all worked out
// and joined without a branch: which faces pass follows no pattern a
// processor could learn, and a wrong guess costs more than the tests. Slot
// n of kept is written whatever the outcome; the result says whether it
// counts.
inline bool test_face(VertexCorner a, VertexCorner b, VertexCorner c, KeptFaces& kept, size_t n) {
    const int32_t ax = a.point.x, ay = a.point.y, bx = b.point.x, by = b.point.y, cx = c.point.x, cy = c.point.y;
    const int32_t y_min = std::min(std::min(ay, by), cy);
    const int32_t y_max = std::max(std::max(ay, by), cy);
    const int32_t x_min = std::min(std::min(ax, bx), cx);
    const int32_t x_max = std::max(std::max(ax, bx), cx);
    kept.first[n] = std::max(y_min + 1, 0);
    kept.last[n] = std::min(y_max, last_row);
    const bool on_screen =
        (kept.first[n] <= kept.last[n]) & (x_max > 0) & (x_min < column_limit) & (x_min != x_max);
    // Winding: clockwise on the screen (columns right, rows down) turns its
    // back to the viewer. 64-bit products, since points tens of thousands
    // of pixels apart would overflow 32 bits.
    const int64_t p = int64_t{bx - ax} * (cy - ay);
    const int64_t q = int64_t{cx - ax} * (by - ay);
    // Near test; written so that a depth that is not a number fails too.
    const bool near_enough = (a.depth >= near_limit) & (b.depth >= near_limit) & (c.depth >= near_limit);
    const float sum = static_cast<float>((static_cast<double>(a.depth) + b.depth) + c.depth);
    const bool one_row = y_max - y_min == 1;
    kept.run[n] = one_row ? one_row_run(a.point, b.point, c.point) : 0;
    kept.a[n] = a.point;
    kept.b[n] = b.point;
    kept.c[n] = c.point;
    kept.d[n] = biased_depth(face_depth_of_sum(sum));
    return on_screen & (p <= q) & near_enough & (!one_row | (kept.run[n] != 0));
}

size_t test_faces_scalar(const Face* faces, size_t count, const VertexCorner* corners, KeptFaces& kept,
                         size_t n) {
    for (size_t f = 0; f < count; ++f) {
        const Face& face = faces[f];
        n += test_face(corners[face.a], corners[face.b], corners[face.c], kept, n);
    }
    return n;
}

#ifdef MODE13_X86_VECTORS
#define MODE13_AVX2 __attribute__((target("avx2"), always_inline)) inline

MODE13_AVX2 __m256d low_as_double(__m256i v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
MODE13_AVX2 __m256d high_as_double(__m256i v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }

// Four faces' depths, in double lane by lane as the scalar form works.
MODE13_AVX2 __m128 face_depths(__m128 da, __m128 db, __m128 dc, __m256d bias) {
    const __m128 sum =
        _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(da), _mm256_cvtps_pd(db)), _mm256_cvtps_pd(dc)));
    const __m128 face_depth = _mm_div_ps(_mm_set1_ps(3.0f), sum);
    return _mm256_cvtpd_ps(_mm256_add_pd(bias, _mm256_cvtps_pd(face_depth)));
}

// For each of the 256 sets of kept lanes, the lanes in order followed by
// the rest: a permute by it moves the kept lanes to the front.
struct CompressTable {
    alignas(32) int32_t lanes[256][8];
};
constexpr CompressTable compress_table = [] {
    CompressTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if ((mask >> lane) & 1) {
                table.lanes[mask][k++] = lane;
            }
        }
        for (int lane = 0; lane < 8; ++lane) {
            if (!((mask >> lane) & 1)) {
                table.lanes[mask][k++] = lane;
            }
        }
    }
    return table;
}();

// The kept lanes of v, in order, to out; the lanes after them are written
// too, with values the next store overwrites or nobody reads.
MODE13_AVX2 void compress_store(void* out, __m256i v, __m256i lanes) {
    _mm256_storeu_si256(static_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(v, lanes));
}

// A corner of four faces, each its point and depth in one 64-bit load, for
// the faces whose corner indices are i0 .. i3.
MODE13_AVX2 __m256i load_corners(const VertexCorner* corners, int i0, int i1, int i2, int i3) {
    auto two = [&](int first, int second) {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(corners + first));
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(corners + second)));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(two(i0, i1)), two(i2, i3), 1);
}

// One corner of eight faces: the screen points (x in the low half of each
// 32-bit lane) and the depths, faces in order. The loads take faces 0, 1,
// 4, 5 and 2, 3, 6, 7, so that taking the even and the odd words of both
// puts faces 0 .. 7 in lanes 0 .. 7.
template <int16_t Face::*corner>
MODE13_AVX2 void corner_lanes(const Face* faces, const VertexCorner* corners, __m256i& points, __m256& depths) {
    const __m256 low = _mm256_castsi256_ps(
        load_corners(corners, faces[0].*corner, faces[1].*corner, faces[4].*corner, faces[5].*corner));
    const __m256 high = _mm256_castsi256_ps(
        load_corners(corners, faces[2].*corner, faces[3].*corner, faces[6].*corner, faces[7].*corner));
    points = _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    depths = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

// Eight faces a step: the corners by plain loads, the tests lane by lane as
// the scalar form does them, and the kept faces written by compress-stores.
// The winding products, below 2^34, are exact in double, so comparing them
// there is comparing the 64-bit integers.
__attribute__((target("avx2"))) size_t test_faces_avx2(const Face* faces, size_t count,
                                                        const VertexCorner* corners, KeptFaces& kept) {
    static_assert(sizeof(Face) == 6 && sizeof(ScreenPoint) == 4 && sizeof(VertexCorner) == 8);
    const __m256d bias = _mm256_set1_pd(static_cast<double>(depth_bias));
    const __m256 near = _mm256_set1_ps(near_limit);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i all = _mm256_set1_epi32(-1);
    size_t n = 0;
    size_t f = 0;
    for (; f + 8 <= count; f += 8) {
        __m256i pa, pb, pc;
        __m256 da, db, dc;
        corner_lanes<&Face::a>(faces + f, corners, pa, da);
        corner_lanes<&Face::b>(faces + f, corners, pb, db);
        corner_lanes<&Face::c>(faces + f, corners, pc, dc);

        const __m256i ax = _mm256_srai_epi32(_mm256_slli_epi32(pa, 16), 16);
        const __m256i bx = _mm256_srai_epi32(_mm256_slli_epi32(pb, 16), 16);
        const __m256i cx = _mm256_srai_epi32(_mm256_slli_epi32(pc, 16), 16);
        const __m256i ay = _mm256_srai_epi32(pa, 16);
        const __m256i by = _mm256_srai_epi32(pb, 16);
        const __m256i cy = _mm256_srai_epi32(pc, 16);

        const __m256i y_min = _mm256_min_epi32(_mm256_min_epi32(ay, by), cy);
        const __m256i y_max = _mm256_max_epi32(_mm256_max_epi32(ay, by), cy);
        const __m256i x_min = _mm256_min_epi32(_mm256_min_epi32(ax, bx), cx);
        const __m256i x_max = _mm256_max_epi32(_mm256_max_epi32(ax, bx), cx);
        const __m256i first = _mm256_max_epi32(_mm256_add_epi32(y_min, one), _mm256_setzero_si256());
        const __m256i last = _mm256_min_epi32(y_max, _mm256_set1_epi32(last_row));
        const __m256i off_screen = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(first, last), _mm256_cmpeq_epi32(x_min, x_max)),
            _mm256_or_si256(_mm256_cmpgt_epi32(one, x_max),
                            _mm256_cmpgt_epi32(x_min, _mm256_set1_epi32(column_limit - 1))));

        // One-row faces: a flat bottom keeps its run, a flat top or a run
        // without a pixel drops the face (as one_row_run).
        const __m256i one_row = _mm256_cmpeq_epi32(_mm256_sub_epi32(y_max, y_min), one);
        // Most blocks hold no face of one row: their runs are all 0.
        __m256i run = _mm256_setzero_si256(), run_draws = _mm256_setzero_si256();
        if (!_mm256_testz_si256(one_row, one_row)) {
            const __m256i top_a = _mm256_cmpeq_epi32(ay, y_min);
            const __m256i top_b = _mm256_cmpeq_epi32(by, y_min);
            const __m256i top_c = _mm256_cmpeq_epi32(cy, y_min);
            const __m256i one_top =
                _mm256_cmpeq_epi32(_mm256_add_epi32(_mm256_add_epi32(top_a, top_b), top_c), all);  // -1: one corner
            const __m256i x1 = _mm256_blendv_epi8(ax, bx, top_a);
            const __m256i x2 = _mm256_blendv_epi8(cx, bx, top_c);
            const __m256i run_first = _mm256_max_epi32(_mm256_min_epi32(x1, x2), _mm256_setzero_si256());
            const __m256i run_stop = _mm256_min_epi32(_mm256_max_epi32(x1, x2), _mm256_set1_epi32(column_limit));
            const __m256i empty = _mm256_set1_epi32(9999);
            run_draws = _mm256_andnot_si256(
                _mm256_or_si256(_mm256_cmpeq_epi32(x1, empty), _mm256_cmpeq_epi32(x2, empty)),
                _mm256_and_si256(_mm256_and_si256(one_row, one_top), _mm256_cmpgt_epi32(run_stop, run_first)));
            // The top corner's number: 0 for a, 1 for b, 2 for c.
            const __m256i top = _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_set1_epi32(2), one, top_b),
                                                   _mm256_setzero_si256(), top_a);
            run = _mm256_and_si256(
                _mm256_or_si256(_mm256_or_si256(run_first, _mm256_slli_epi32(run_stop, run_column_bits)),
                                _mm256_slli_epi32(top, 2 * run_column_bits)),
                run_draws);
        }
        const __m256i one_row_dropped = _mm256_andnot_si256(run_draws, one_row);

        // Winding, four faces to a register.
        const __m256i bax = _mm256_sub_epi32(bx, ax), cay = _mm256_sub_epi32(cy, ay);
        const __m256i cax = _mm256_sub_epi32(cx, ax), bay = _mm256_sub_epi32(by, ay);
        const int turn_low = _mm256_movemask_pd(
            _mm256_cmp_pd(_mm256_mul_pd(low_as_double(bax), low_as_double(cay)),
                          _mm256_mul_pd(low_as_double(cax), low_as_double(bay)), _CMP_LE_OQ));
        const int turn_high = _mm256_movemask_pd(
            _mm256_cmp_pd(_mm256_mul_pd(high_as_double(bax), high_as_double(cay)),
                          _mm256_mul_pd(high_as_double(cax), high_as_double(bay)), _CMP_LE_OQ));

        const __m256 near_enough = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(da, near, _CMP_GE_OQ), _mm256_cmp_ps(db, near, _CMP_GE_OQ)),
            _mm256_cmp_ps(dc, near, _CMP_GE_OQ));
        const int pass = (turn_low | turn_high << 4) & _mm256_movemask_ps(near_enough) &
                         ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(off_screen, one_row_dropped)));

        const __m128 d_low =
            face_depths(_mm256_castps256_ps128(da), _mm256_castps256_ps128(db), _mm256_castps256_ps128(dc), bias);
        const __m128 d_high = face_depths(_mm256_extractf128_ps(da, 1), _mm256_extractf128_ps(db, 1),
                                          _mm256_extractf128_ps(dc, 1), bias);
        const __m256i d = _mm256_castps_si256(_mm256_set_m128(d_high, d_low));

        const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(compress_table.lanes[pass]));
        compress_store(kept.a + n, pa, lanes);
        compress_store(kept.b + n, pb, lanes);
        compress_store(kept.c + n, pc, lanes);
        compress_store(kept.d + n, d, lanes);
        compress_store(kept.first + n, first, lanes);
        compress_store(kept.last + n, last, lanes);
        compress_store(kept.run + n, run, lanes);
        n += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(pass)));
    }
    return test_faces_scalar(faces + f, count - f, corners, kept, n);
}
#endif

#ifdef MODE13_WASM_VECTORS
// Four faces' corner depths summed in double as the scalar form sums them,
// two lanes at a time, and rounded to float.
inline v128_t face_depth_sums_simd128(v128_t da, v128_t db, v128_t dc) {
    const auto sum_pair = [](v128_t a, v128_t b, v128_t c) {
        return wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(
            wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(a), wasm_f64x2_promote_low_f32x4(b)),
            wasm_f64x2_promote_low_f32x4(c)));
    };
    const auto high = [](v128_t x) { return wasm_i32x4_shuffle(x, x, 2, 3, 2, 3); };
    return wasm_i32x4_shuffle(sum_pair(da, db, dc), sum_pair(high(da), high(db), high(dc)), 0, 1, 4, 5);
}

// Four faces' depths from their sums, in float lanes, as the scalar form
// works them out. The bias is added in float when it is a float exactly
// (as every bias the viewer moves through is): a sum of two floats worked
// out in double and rounded to float once is the float sum, since double
// holds more than twice float's precision plus two bits, so the bytes are
// the same and the engine's conversions to double and back are left out.
inline v128_t face_depths_simd128(v128_t sums, v128_t bias, v128_t float_bias, bool bias_is_float) {
    const v128_t face_depth = wasm_f32x4_div(wasm_f32x4_splat(3.0f), sums);
    if (bias_is_float) {
        return wasm_f32x4_add(float_bias, face_depth);
    }
    const auto high = [](v128_t x) { return wasm_i32x4_shuffle(x, x, 2, 3, 2, 3); };
    const v128_t biased_low = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(bias, wasm_f64x2_promote_low_f32x4(face_depth)));
    const v128_t biased_high =
        wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(bias, wasm_f64x2_promote_low_f32x4(high(face_depth))));
    return wasm_i32x4_shuffle(biased_low, biased_high, 0, 1, 4, 5);
}

// One corner of four faces, a lane each: the screen points (as 32-bit
// words, x in the low half) and the depths.
inline void corner_lanes_simd128(const Face* four, const VertexCorner* corners, int16_t Face::*corner,
                                 v128_t& points, v128_t& depths) {
    const VertexCorner* const c0 = corners + four[0].*corner;
    const VertexCorner* const c1 = corners + four[1].*corner;
    const VertexCorner* const c2 = corners + four[2].*corner;
    const VertexCorner* const c3 = corners + four[3].*corner;
    // Two corners (point and depth side by side) to a register, then the
    // even words are the points and the odd ones the depths.
    const v128_t low = wasm_v128_load64_lane(c1, wasm_v128_load64_zero(c0), 1);
    const v128_t high = wasm_v128_load64_lane(c3, wasm_v128_load64_zero(c2), 1);
    points = wasm_i32x4_shuffle(low, high, 0, 2, 4, 6);
    depths = wasm_i32x4_shuffle(low, high, 1, 3, 5, 7);
}

// For each of the 16 sets of kept lanes, the bytes of the kept lanes in
// order followed by the rest: a swizzle by it moves the kept lanes to the
// front.
struct CompressTable4 {
    alignas(16) uint8_t bytes[16][16];
};
constexpr CompressTable4 compress_table4 = [] {
    CompressTable4 table{};
    for (int mask = 0; mask < 16; ++mask) {
        int k = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int lane = 0; lane < 4; ++lane) {
                if (((mask >> lane) & 1) == (pass == 0 ? 1 : 0)) {
                    for (int byte = 0; byte < 4; ++byte) {
                        table.bytes[mask][4 * k + byte] = static_cast<uint8_t>(4 * lane + byte);
                    }
                    ++k;
                }
            }
        }
    }
    return table;
}();

// The kept lanes of v, in order, to out; the lanes after them are written
// too, with values the next store overwrites or nobody reads.
inline void compress_store_simd128(void* out, v128_t v, v128_t bytes) {
    wasm_v128_store(out, wasm_i8x16_swizzle(v, bytes));
}

// Four faces a step, lane by lane as the scalar form: the corners loaded
// into their lanes (WebAssembly has no gather), the winding products
// widened to 64 bits exactly, the kept faces written by compress-stores.
size_t test_faces_simd128(const Face* faces, size_t count, const VertexCorner* corners, KeptFaces& kept) {
    static_assert(sizeof(ScreenPoint) == 4 && sizeof(VertexCorner) == 8);
    const v128_t bias = wasm_f64x2_splat(static_cast<double>(depth_bias));
    const auto bias_float = static_cast<float>(depth_bias);
    const bool bias_is_float = static_cast<double>(bias_float) == static_cast<double>(depth_bias);
    const v128_t float_bias = wasm_f32x4_splat(bias_float);
    const v128_t near = wasm_f32x4_splat(near_limit);
    const v128_t one = wasm_i32x4_splat(1);
    size_t n = 0;
    size_t f = 0;
    for (; f + 4 <= count; f += 4) {
        const Face* const four = faces + f;
        v128_t pa, pb, pc, da, db, dc;
        corner_lanes_simd128(four, corners, &Face::a, pa, da);
        corner_lanes_simd128(four, corners, &Face::b, pb, db);
        corner_lanes_simd128(four, corners, &Face::c, pc, dc);

        const v128_t ax = wasm_i32x4_shr(wasm_i32x4_shl(pa, 16), 16);
        const v128_t bx = wasm_i32x4_shr(wasm_i32x4_shl(pb, 16), 16);
        const v128_t cx = wasm_i32x4_shr(wasm_i32x4_shl(pc, 16), 16);
        const v128_t ay = wasm_i32x4_shr(pa, 16);
        const v128_t by = wasm_i32x4_shr(pb, 16);
        const v128_t cy = wasm_i32x4_shr(pc, 16);

        const v128_t y_min = wasm_i32x4_min(wasm_i32x4_min(ay, by), cy);
        const v128_t y_max = wasm_i32x4_max(wasm_i32x4_max(ay, by), cy);
        const v128_t x_min = wasm_i32x4_min(wasm_i32x4_min(ax, bx), cx);
        const v128_t x_max = wasm_i32x4_max(wasm_i32x4_max(ax, bx), cx);
        const v128_t first = wasm_i32x4_max(wasm_i32x4_add(y_min, one), wasm_i32x4_splat(0));
        const v128_t last = wasm_i32x4_min(y_max, wasm_i32x4_splat(last_row));
        // The faces off the screen, each test one instruction (the engine
        // makes three of "not equal" and two of "at most").
        const v128_t off_screen = wasm_v128_or(
            wasm_v128_or(wasm_i32x4_gt(first, last), wasm_i32x4_eq(x_min, x_max)),
            wasm_v128_or(wasm_i32x4_gt(one, x_max), wasm_i32x4_gt(x_min, wasm_i32x4_splat(column_limit - 1))));

        // One-row faces: a flat bottom keeps its run, a flat top or a run
        // without a pixel drops the face (as one_row_run).
        const v128_t one_row = wasm_i32x4_eq(wasm_i32x4_sub(y_max, y_min), one);
        // Most blocks hold no face of one row: their runs are all 0.
        v128_t run = wasm_i32x4_splat(0), run_draws = wasm_i32x4_splat(0);
        if (wasm_v128_any_true(one_row)) {
            const v128_t top_a = wasm_i32x4_eq(ay, y_min);
            const v128_t top_b = wasm_i32x4_eq(by, y_min);
            const v128_t top_c = wasm_i32x4_eq(cy, y_min);
            const v128_t one_top = wasm_i32x4_eq(wasm_i32x4_add(wasm_i32x4_add(top_a, top_b), top_c), wasm_i32x4_splat(-1));
            const v128_t x1 = wasm_v128_bitselect(bx, ax, top_a);
            const v128_t x2 = wasm_v128_bitselect(bx, cx, top_c);
            const v128_t run_first = wasm_i32x4_max(wasm_i32x4_min(x1, x2), wasm_i32x4_splat(0));
            const v128_t run_stop = wasm_i32x4_min(wasm_i32x4_max(x1, x2), wasm_i32x4_splat(column_limit));
            const v128_t empty = wasm_i32x4_splat(9999);
            run_draws = wasm_v128_andnot(
                wasm_v128_and(wasm_v128_and(one_row, one_top), wasm_i32x4_gt(run_stop, run_first)),
                wasm_v128_or(wasm_i32x4_eq(x1, empty), wasm_i32x4_eq(x2, empty)));
            // The top corner's number: 0 for a, 1 for b, 2 for c.
            const v128_t top =
                wasm_v128_bitselect(wasm_i32x4_splat(0), wasm_v128_bitselect(one, wasm_i32x4_splat(2), top_b), top_a);
            run = wasm_v128_and(
                wasm_v128_or(wasm_v128_or(run_first, wasm_i32x4_shl(run_stop, run_column_bits)),
                             wasm_i32x4_shl(top, 2 * run_column_bits)),
                run_draws);
        }
        const v128_t one_row_dropped = wasm_v128_andnot(one_row, run_draws);

        // Winding: 64-bit products, two faces to a register.
        const v128_t bax = wasm_i32x4_sub(bx, ax), cay = wasm_i32x4_sub(cy, ay);
        const v128_t cax = wasm_i32x4_sub(cx, ax), bay = wasm_i32x4_sub(by, ay);
        // The faces turned away, whose test is a single instruction where
        // its opposite takes three.
        const v128_t away_low =
            wasm_i64x2_gt(wasm_i64x2_extmul_low_i32x4(bax, cay), wasm_i64x2_extmul_low_i32x4(cax, bay));
        const v128_t away_high =
            wasm_i64x2_gt(wasm_i64x2_extmul_high_i32x4(bax, cay), wasm_i64x2_extmul_high_i32x4(cax, bay));
        const v128_t away = wasm_i32x4_shuffle(away_low, away_high, 0, 2, 4, 6);

        const v128_t near_enough = wasm_v128_and(wasm_v128_and(wasm_f32x4_ge(da, near), wasm_f32x4_ge(db, near)),
                                                 wasm_f32x4_ge(dc, near));
        const uint32_t pass = wasm_i32x4_bitmask(
            wasm_v128_andnot(near_enough, wasm_v128_or(wasm_v128_or(off_screen, away), one_row_dropped)));
        // The kept faces' depth sums for now: their divisions come after
        // the loop, a step of four kept faces each.
        const v128_t sums = face_depth_sums_simd128(da, db, dc);

        const v128_t bytes = wasm_v128_load(compress_table4.bytes[pass]);
        compress_store_simd128(kept.a + n, pa, bytes);
        compress_store_simd128(kept.b + n, pb, bytes);
        compress_store_simd128(kept.c + n, pc, bytes);
        compress_store_simd128(kept.d + n, sums, bytes);
        compress_store_simd128(kept.first + n, first, bytes);
        compress_store_simd128(kept.last + n, last, bytes);
        compress_store_simd128(kept.run + n, run, bytes);
        n += static_cast<size_t>(__builtin_popcount(pass));
    }
    // The depths of the kept faces, from their sums: apart from the face
    // tests, whose loop would wait on the divisions' latency, and only for
    // the faces kept. The last step's lanes past n take values nobody reads,
    // within the block (k is a multiple of 4 below n <= face_block).
    for (size_t k = 0; k < n; k += 4) {
        wasm_v128_store(kept.d + k, face_depths_simd128(wasm_v128_load(kept.d + k), bias, float_bias, bias_is_float));
    }
    return test_faces_scalar(faces + f, count - f, corners, kept, n);
}
#endif

}  // namespace

size_t test_faces(const Face* faces, size_t count, const VertexCorner* corners, KeptFaces& kept) {
#ifdef MODE13_X86_VECTORS
    if (vector_form() == VectorForm::avx2) {
        return test_faces_avx2(faces, count, corners, kept);
    }
#endif
#ifdef MODE13_WASM_VECTORS
    if (vector_form() == VectorForm::simd128) {
        return test_faces_simd128(faces, count, corners, kept);
    }
#endif
    return test_faces_scalar(faces, count, corners, kept, 0);
}

}  // namespace mode13
