// The vertex pass's AVX2 form: four vertices a step in 256-bit registers,
// each lane worked as the scalar form works one.
#include "render/vector_form.h"

#ifdef MODE13_X86_VECTORS

#include <immintrin.h>

#include "render/vertex_pass_forms.h"
#include "render/vertex_pass_x86.h"

namespace mode13 {

// Four vertices a step in 256-bit registers.
MODE13_AVX2_FORM void project_avx2(const Vertex* vertices, size_t count, const Matrix& matrix,
                                   int32_t focal_x, int32_t focal_y, ScreenPoint* points,
                                   VertexCorner* corners) {
    const float* const m = matrix.m;
    __m256d e[12];
    for (int k = 0; k < 12; ++k) {
        e[k] = _mm256_set1_pd(m[k]);
    }
    const __m256d fx = _mm256_set1_pd(focal_x);
    const __m256d fy = _mm256_set1_pd(focal_y);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // Four vertices are twelve floats in a row: x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3.
        const float* p = reinterpret_cast<const float*>(vertices + i);
        const __m128 a = _mm_loadu_ps(p);
        const __m128 b = _mm_loadu_ps(p + 4);
        const __m128 c = _mm_loadu_ps(p + 8);
        const __m128 bc_x = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 0, 2));  // x2 . . x3
        const __m128 xf = _mm_shuffle_ps(a, bc_x, _MM_SHUFFLE(3, 0, 3, 0));  // x0 x1 x2 x3
        const __m128 ab_y = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));  // y0 . y1 .
        const __m128 bc_y = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 0, 0, 3));  // y2 . . y3
        const __m128 yf = _mm_shuffle_ps(ab_y, bc_y, _MM_SHUFFLE(3, 0, 2, 0));
        const __m128 ab_z = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));  // z0 . z1 .
        const __m128 c_z = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0));   // z2 . . z3
        const __m128 zf = _mm_shuffle_ps(ab_z, c_z, _MM_SHUFFLE(3, 0, 2, 0));
        const __m256d x = _mm256_cvtps_pd(xf);
        const __m256d y = _mm256_cvtps_pd(yf);
        const __m256d z = _mm256_cvtps_pd(zf);
        const __m256d sx = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(e[0], x), _mm256_mul_pd(e[1], y)), _mm256_mul_pd(e[2], z)),
            e[9]);
        const __m256d sy = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(e[3], x), _mm256_mul_pd(e[4], y)), _mm256_mul_pd(e[5], z)),
            e[10]);
        const __m256d sz = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(e[6], x), _mm256_mul_pd(e[7], y)), _mm256_mul_pd(e[8], z)),
            e[11]);
        const __m128 cz_f = _mm256_cvtpd_ps(sz);
        const __m256d cx = _mm256_cvtps_pd(_mm256_cvtpd_ps(sx));
        const __m256d cy = _mm256_cvtps_pd(_mm256_cvtpd_ps(sy));
        const __m256d cz = _mm256_cvtps_pd(cz_f);
        const __m128i px = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_mul_pd(fx, cx), cz));
        const __m128i py = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_mul_pd(fy, cy), cz));
        const __m128i four = pack_points(px, py);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(points + i), four);
        store_corners(corners + i, four, cz_f);
    }
    project_scalar(vertices + i, count - i, matrix, focal_x, focal_y, points + i, corners + i);
}

}  // namespace mode13

#endif
