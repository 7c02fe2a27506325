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
// processor could learn, and a wrong guess costs more than the tests. kept
// and rows are written whatever the outcome; the result says whether they
// count.
inline bool test_face(ScreenPoint a, ScreenPoint b, ScreenPoint c, float da, float db, float dc, KeptFace& kept,
                      RowSpan& rows) {
    const int32_t ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
    const int32_t y_min = std::min(std::min(ay, by), cy);
    const int32_t y_max = std::max(std::max(ay, by), cy);
    const int32_t x_min = std::min(std::min(ax, bx), cx);
    const int32_t x_max = std::max(std::max(ax, bx), cx);
    rows.first = std::max(y_min + 1, 0);
    rows.last = std::min(y_max, last_row);
    const bool on_screen = (rows.first <= rows.last) & (x_max > 0) & (x_min < column_limit) & (x_min != x_max);
    // Winding: clockwise on the screen (columns right, rows down) turns its
    // back to the viewer. 64-bit products, since points tens of thousands
    // of pixels apart would overflow 32 bits.
    const int64_t p = int64_t{bx - ax} * (cy - ay);
    const int64_t q = int64_t{cx - ax} * (by - ay);
    // Near test; written so that a depth that is not a number fails too.
    const bool near_enough = (da >= near_limit) & (db >= near_limit) & (dc >= near_limit);
    const float sum = static_cast<float>((static_cast<double>(da) + db) + dc);
    kept = KeptFace{a, b, c, biased_depth(face_depth_of_sum(sum))};
    return on_screen & (p <= q) & near_enough;
}

size_t test_faces_scalar(const Face* faces, size_t count, const ScreenPoint* points, const float* depths,
                         KeptFace* kept, RowSpan* rows) {
    size_t n = 0;
    for (size_t f = 0; f < count; ++f) {
        const Face& face = faces[f];
        n += test_face(points[face.a], points[face.b], points[face.c], depths[face.a], depths[face.b],
                       depths[face.c], kept[n], rows[n]);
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

// Eight faces a step. The screen points are gathered as 32-bit words (x in
// the low half) and split by arithmetic shifts; the winding products,
// below 2^34, are exact in double, so comparing them there is comparing the
// 64-bit integers; the depth arithmetic is the scalar one lane by lane.
__attribute__((target("avx2"))) size_t test_faces_avx2(const Face* faces, size_t count, const ScreenPoint* points,
                                                        const float* depths, KeptFace* kept, RowSpan* rows) {
    static_assert(sizeof(Face) == 6 && sizeof(ScreenPoint) == 4 && sizeof(KeptFace) == 16);
    const int* const point_words = reinterpret_cast<const int*>(points);
    const __m256i face_offsets = _mm256_setr_epi32(0, 6, 12, 18, 24, 30, 36, 42);
    const __m256d bias = _mm256_set1_pd(static_cast<double>(depth_bias));
    const __m256 near = _mm256_set1_ps(near_limit);
    size_t n = 0;
    size_t f = 0;
    for (; f + 8 <= count; f += 8) {
        // Corner indices: the words at byte 0 (a, b) and byte 2 (b, c) of
        // each face, so no read passes the face's own six bytes.
        const int* const face_bytes = reinterpret_cast<const int*>(faces + f);
        const __m256i ab = _mm256_i32gather_epi32(face_bytes, face_offsets, 1);
        const __m256i bc =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(reinterpret_cast<const char*>(face_bytes) + 2),
                                   face_offsets, 1);
        const __m256i ia = _mm256_srai_epi32(_mm256_slli_epi32(ab, 16), 16);
        const __m256i ib = _mm256_srai_epi32(ab, 16);
        const __m256i ic = _mm256_srai_epi32(bc, 16);

        const __m256i pa = _mm256_i32gather_epi32(point_words, ia, 4);
        const __m256i pb = _mm256_i32gather_epi32(point_words, ib, 4);
        const __m256i pc = _mm256_i32gather_epi32(point_words, ic, 4);
        const __m256 da = _mm256_i32gather_ps(depths, ia, 4);
        const __m256 db = _mm256_i32gather_ps(depths, ib, 4);
        const __m256 dc = _mm256_i32gather_ps(depths, ic, 4);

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
        const __m256i first =
            _mm256_max_epi32(_mm256_add_epi32(y_min, _mm256_set1_epi32(1)), _mm256_setzero_si256());
        const __m256i last = _mm256_min_epi32(y_max, _mm256_set1_epi32(last_row));
        const __m256i off_screen = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(first, last), _mm256_cmpeq_epi32(x_min, x_max)),
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(1), x_max),
                            _mm256_cmpgt_epi32(x_min, _mm256_set1_epi32(column_limit - 1))));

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
                         ~_mm256_movemask_ps(_mm256_castsi256_ps(off_screen));

        const __m128 d_low =
            face_depths(_mm256_castps256_ps128(da), _mm256_castps256_ps128(db), _mm256_castps256_ps128(dc), bias);
        const __m128 d_high = face_depths(_mm256_extractf128_ps(da, 1), _mm256_extractf128_ps(db, 1),
                                          _mm256_extractf128_ps(dc, 1), bias);

        alignas(32) int32_t a_words[8], b_words[8], c_words[8], firsts[8], lasts[8];
        alignas(32) float ds[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(a_words), pa);
        _mm256_store_si256(reinterpret_cast<__m256i*>(b_words), pb);
        _mm256_store_si256(reinterpret_cast<__m256i*>(c_words), pc);
        _mm256_store_si256(reinterpret_cast<__m256i*>(firsts), first);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lasts), last);
        _mm_store_ps(ds, d_low);
        _mm_store_ps(ds + 4, d_high);
        // Every lane written, the count moved on only for a kept face.
        for (int j = 0; j < 8; ++j) {
            KeptFace& k = kept[n];
            __builtin_memcpy(&k.a, &a_words[j], 4);
            __builtin_memcpy(&k.b, &b_words[j], 4);
            __builtin_memcpy(&k.c, &c_words[j], 4);
            k.d = ds[j];
            rows[n] = RowSpan{firsts[j], lasts[j]};
            n += static_cast<size_t>((pass >> j) & 1);
        }
    }
    return n + test_faces_scalar(faces + f, count - f, points, depths, kept + n, rows + n);
}
#endif

#ifdef MODE13_WASM_VECTORS
// Four faces' depths in float lanes, each worked out in double as the
// scalar form does, two lanes at a time.
inline v128_t face_depths_simd128(v128_t da, v128_t db, v128_t dc, v128_t bias) {
    const auto sum_pair = [](v128_t a, v128_t b, v128_t c) {
        return wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(
            wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(a), wasm_f64x2_promote_low_f32x4(b)),
            wasm_f64x2_promote_low_f32x4(c)));
    };
    const auto high = [](v128_t x) { return wasm_i32x4_shuffle(x, x, 2, 3, 2, 3); };
    const v128_t sum_low = sum_pair(da, db, dc);
    const v128_t sum_high = sum_pair(high(da), high(db), high(dc));
    const v128_t face_depth =
        wasm_f32x4_div(wasm_f32x4_splat(3.0f), wasm_i32x4_shuffle(sum_low, sum_high, 0, 1, 4, 5));
    const v128_t biased_low = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(bias, wasm_f64x2_promote_low_f32x4(face_depth)));
    const v128_t biased_high =
        wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(bias, wasm_f64x2_promote_low_f32x4(high(face_depth))));
    return wasm_i32x4_shuffle(biased_low, biased_high, 0, 1, 4, 5);
}

// One corner's 32-bit values (screen points or depths) of four faces, a
// lane each.
template <typename Value>
inline v128_t corner_lanes(const Value* values, const Face* four, int16_t Face::*corner) {
    static_assert(sizeof(Value) == 4);
    v128_t lanes = wasm_v128_load32_zero(values + four[0].*corner);
    lanes = wasm_v128_load32_lane(values + four[1].*corner, lanes, 1);
    lanes = wasm_v128_load32_lane(values + four[2].*corner, lanes, 2);
    return wasm_v128_load32_lane(values + four[3].*corner, lanes, 3);
}

// Four faces a step. WebAssembly has no gather: each corner's screen point
// (as a 32-bit word, x in the low half) and depth are loaded into their
// lane one by one. The winding products are widened to 64 bits exactly as
// the scalar form's; each kept face is written as one 16-byte store.
size_t test_faces_simd128(const Face* faces, size_t count, const ScreenPoint* points, const float* depths,
                          KeptFace* kept, RowSpan* rows) {
    static_assert(sizeof(ScreenPoint) == 4 && sizeof(KeptFace) == 16 && sizeof(RowSpan) == 8);
    const v128_t bias = wasm_f64x2_splat(static_cast<double>(depth_bias));
    const v128_t near = wasm_f32x4_splat(near_limit);
    size_t n = 0;
    size_t f = 0;
    for (; f + 4 <= count; f += 4) {
        const Face* const four = faces + f;
        const v128_t pa = corner_lanes(points, four, &Face::a);
        const v128_t pb = corner_lanes(points, four, &Face::b);
        const v128_t pc = corner_lanes(points, four, &Face::c);
        const v128_t da = corner_lanes(depths, four, &Face::a);
        const v128_t db = corner_lanes(depths, four, &Face::b);
        const v128_t dc = corner_lanes(depths, four, &Face::c);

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
        const v128_t first = wasm_i32x4_max(wasm_i32x4_add(y_min, wasm_i32x4_splat(1)), wasm_i32x4_splat(0));
        const v128_t last = wasm_i32x4_min(y_max, wasm_i32x4_splat(last_row));
        const v128_t on_screen = wasm_v128_and(
            wasm_v128_and(wasm_i32x4_le(first, last), wasm_i32x4_ne(x_min, x_max)),
            wasm_v128_and(wasm_i32x4_gt(x_max, wasm_i32x4_splat(0)), wasm_i32x4_lt(x_min, wasm_i32x4_splat(column_limit))));

        // Winding: 64-bit products, two faces to a register.
        const v128_t bax = wasm_i32x4_sub(bx, ax), cay = wasm_i32x4_sub(cy, ay);
        const v128_t cax = wasm_i32x4_sub(cx, ax), bay = wasm_i32x4_sub(by, ay);
        const v128_t turn_low =
            wasm_i64x2_le(wasm_i64x2_extmul_low_i32x4(bax, cay), wasm_i64x2_extmul_low_i32x4(cax, bay));
        const v128_t turn_high =
            wasm_i64x2_le(wasm_i64x2_extmul_high_i32x4(bax, cay), wasm_i64x2_extmul_high_i32x4(cax, bay));
        const v128_t turn = wasm_i32x4_shuffle(turn_low, turn_high, 0, 2, 4, 6);

        const v128_t near_enough = wasm_v128_and(wasm_v128_and(wasm_f32x4_ge(da, near), wasm_f32x4_ge(db, near)),
                                                 wasm_f32x4_ge(dc, near));
        const uint32_t pass = wasm_i32x4_bitmask(wasm_v128_and(wasm_v128_and(on_screen, turn), near_enough));
        const v128_t d = face_depths_simd128(da, db, dc, bias);

        // The four kept faces (a, b, c, d each) by a 4 x 4 transpose, and
        // their rows as (first, last) pairs. Every lane is written, the
        // count moved on only for a kept face.
        const v128_t ab_low = wasm_i32x4_shuffle(pa, pb, 0, 4, 1, 5);
        const v128_t ab_high = wasm_i32x4_shuffle(pa, pb, 2, 6, 3, 7);
        const v128_t cd_low = wasm_i32x4_shuffle(pc, d, 0, 4, 1, 5);
        const v128_t cd_high = wasm_i32x4_shuffle(pc, d, 2, 6, 3, 7);
        const v128_t faces_out[4] = {
            wasm_i64x2_shuffle(ab_low, cd_low, 0, 2), wasm_i64x2_shuffle(ab_low, cd_low, 1, 3),
            wasm_i64x2_shuffle(ab_high, cd_high, 0, 2), wasm_i64x2_shuffle(ab_high, cd_high, 1, 3)};
        const v128_t rows_low = wasm_i32x4_shuffle(first, last, 0, 4, 1, 5);
        const v128_t rows_high = wasm_i32x4_shuffle(first, last, 2, 6, 3, 7);
        wasm_v128_store(kept + n, faces_out[0]);
        wasm_v128_store64_lane(rows + n, rows_low, 0);
        n += pass & 1;
        wasm_v128_store(kept + n, faces_out[1]);
        wasm_v128_store64_lane(rows + n, rows_low, 1);
        n += (pass >> 1) & 1;
        wasm_v128_store(kept + n, faces_out[2]);
        wasm_v128_store64_lane(rows + n, rows_high, 0);
        n += (pass >> 2) & 1;
        wasm_v128_store(kept + n, faces_out[3]);
        wasm_v128_store64_lane(rows + n, rows_high, 1);
        n += (pass >> 3) & 1;
    }
    return n + test_faces_scalar(faces + f, count - f, points, depths, kept + n, rows + n);
}
#endif

}  // namespace

size_t test_faces(const Face* faces, size_t count, const ScreenPoint* points, const float* depths, KeptFace* kept,
                  RowSpan* rows) {
#ifdef MODE13_X86_VECTORS
    if (vector_form() == VectorForm::avx2) {
        return test_faces_avx2(faces, count, points, depths, kept, rows);
    }
#endif
#ifdef MODE13_WASM_VECTORS
    if (vector_form() == VectorForm::simd128) {
        return test_faces_simd128(faces, count, points, depths, kept, rows);
    }
#endif
    return test_faces_scalar(faces, count, points, depths, kept, rows);
}

}  // namespace mode13
