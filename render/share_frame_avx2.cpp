// The AVX2 form of a shared frame's loops: the box kept faces draw in,
// and the putting of a target over the frame, eight lanes a step.
#include "render/vector_form.h"

#ifdef MODE13_X86_VECTORS

#include <immintrin.h>

#include <algorithm>

#include "render/share_frame_forms.h"

namespace mode13 {

namespace {

#define MODE13_AVX2 __attribute__((target("avx2"), always_inline)) inline

MODE13_AVX2 __m256i load_lanes(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
// The columns of eight screen points.
MODE13_AVX2 __m256i x_of(__m256i point) { return _mm256_srai_epi32(_mm256_slli_epi32(point, 16), 16); }

}  // namespace

// box_of, eight faces at once; lanes past n are passed over.
MODE13_AVX2_FORM Box box_of_avx2(const KeptFaces& kept, size_t n) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i top = _mm256_set1_epi32(kept.first[0]), bottom = _mm256_set1_epi32(kept.last[0]);
    __m256i left = _mm256_set1_epi32(kept.a[0].x), right = left;
    for (size_t i = 0; i < n; i += 8) {
        const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(n - i)), lane);
        const __m256i a = x_of(load_lanes(kept.a + i)), b = x_of(load_lanes(kept.b + i));
        const __m256i c = x_of(load_lanes(kept.c + i));
        const __m256i lo = _mm256_blendv_epi8(left, _mm256_min_epi32(_mm256_min_epi32(a, b), c), in);
        const __m256i hi = _mm256_blendv_epi8(right, _mm256_max_epi32(_mm256_max_epi32(a, b), c), in);
        top = _mm256_min_epi32(top, _mm256_blendv_epi8(top, load_lanes(kept.first + i), in));
        bottom = _mm256_max_epi32(bottom, _mm256_blendv_epi8(bottom, load_lanes(kept.last + i), in));
        left = _mm256_min_epi32(left, lo);
        right = _mm256_max_epi32(right, hi);
    }
    alignas(32) int32_t t[8], bo[8], l[8], r[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(t), top);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bo), bottom);
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), left);
    _mm256_store_si256(reinterpret_cast<__m256i*>(r), right);
    return Box{*std::min_element(t, t + 8), *std::max_element(bo, bo + 8), *std::min_element(l, l + 8),
               *std::max_element(r, r + 8)};
}
#undef MODE13_AVX2

// Eight pixels a step: the depths compared as one, the mask of the lanes
// taken packed down to bytes for the colours. Gives the pixel it stopped
// at.
MODE13_AVX2_FORM int32_t put_nearer_avx2(DrawTarget into, DrawTarget from, float least, int32_t first,
                                         int32_t stop) {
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

}  // namespace mode13

#endif
