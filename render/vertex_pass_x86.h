// What the vertex pass's x86 forms share (vertex_pass_sse2.cpp,
// vertex_pass_avx2.cpp): the packing of four lanes into screen points and
// vertex corners.
#pragma once

#include "render/vector_form.h"

#ifdef MODE13_X86_VECTORS

#include <immintrin.h>

#include "render/vertex_pass.h"

namespace mode13 {

// The wide forms rest on three facts of the x86 vector unit: packed double
// arithmetic rounds each lane as the scalar unit does (no fused operations
// are used); packed conversion to float rounds to nearest as the scalar
// conversion does; and the truncating conversion to int32 gives 0x80000000
// for every lane that is not a number or out of range, which is exactly
// truncate_to_int32's rule.

// The low 16 bits of x + centre_column and y + centre_row, four lanes,
// packed as four ScreenPoints (x in the low half of each 32-bit lane).
inline __m128i pack_points(__m128i sx, __m128i sy) {
    sx = _mm_add_epi32(sx, _mm_set1_epi32(centre_column));
    sy = _mm_add_epi32(sy, _mm_set1_epi32(centre_row));
    return _mm_or_si128(_mm_and_si128(sx, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(sy, 16));
}

// Four points and their depths, interleaved as four VertexCorners.
inline void store_corners(VertexCorner* corners, __m128i points, __m128 depths) {
    const __m128i depth_words = _mm_castps_si128(depths);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(corners), _mm_unpacklo_epi32(points, depth_words));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(corners + 2), _mm_unpackhi_epi32(points, depth_words));
}

}  // namespace mode13

#endif
