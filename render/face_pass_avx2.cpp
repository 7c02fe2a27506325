// The face tests' AVX2 form: eight faces a step, each lane tested as the
// scalar form tests one.
#include "render/vector_form.h"

#ifdef MODE13_X86_VECTORS

#include <immintrin.h>

#include "render/face_pass_forms.h"
#include "render/render_state.h"

namespace mode13 {

namespace {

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

}  // namespace

// Eight faces a step: the corners by plain loads, the tests lane by lane as
// the scalar form does them, and the kept faces written by compress-stores.
// The winding products, below 2^34, are exact in double, so comparing them
// there is comparing the 64-bit integers.
MODE13_AVX2_FORM size_t test_faces_avx2(const Face* faces, size_t count, const VertexCorner* corners,
                                        KeptFaces& kept) {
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

}  // namespace mode13

#endif
