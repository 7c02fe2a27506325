// The vertex pass's SSE2 form: four vertices a step, two in each half of
// the 128-bit registers, each lane worked as the scalar form works one.
#include "render/vector_form.h"

#ifdef MODE13_X86_VECTORS

#include <immintrin.h>

#include "render/vertex_pass_forms.h"
#include "render/vertex_pass_x86.h"

namespace mode13 {

// Two vertices a step in each half of the 128-bit registers.
void project_sse2(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x, int32_t focal_y,
                  ScreenPoint* points, VertexCorner* corners) {
    const float* const m = matrix.m;
    __m128d e[12];
    for (int k = 0; k < 12; ++k) {
        e[k] = _mm_set1_pd(m[k]);
    }
    const __m128d fx = _mm_set1_pd(focal_x);
    const __m128d fy = _mm_set1_pd(focal_y);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i packed[2];
        __m128 cz4[2];
        for (int half = 0; half < 2; ++half) {
            const Vertex* v = vertices + i + 2 * half;
            const __m128d x = _mm_set_pd(v[1].x, v[0].x);
            const __m128d y = _mm_set_pd(v[1].y, v[0].y);
            const __m128d z = _mm_set_pd(v[1].z, v[0].z);
            const __m128d sx = _mm_add_pd(
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(e[0], x), _mm_mul_pd(e[1], y)), _mm_mul_pd(e[2], z)), e[9]);
            const __m128d sy = _mm_add_pd(
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(e[3], x), _mm_mul_pd(e[4], y)), _mm_mul_pd(e[5], z)), e[10]);
            const __m128d sz = _mm_add_pd(
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(e[6], x), _mm_mul_pd(e[7], y)), _mm_mul_pd(e[8], z)), e[11]);
            // Rounded to float and widened back: the camera coordinates.
            const __m128 cx_f = _mm_cvtpd_ps(sx);
            const __m128 cy_f = _mm_cvtpd_ps(sy);
            cz4[half] = _mm_cvtpd_ps(sz);
            const __m128d cx = _mm_cvtps_pd(cx_f);
            const __m128d cy = _mm_cvtps_pd(cy_f);
            const __m128d cz = _mm_cvtps_pd(cz4[half]);
            const __m128i px = _mm_cvttpd_epi32(_mm_div_pd(_mm_mul_pd(fx, cx), cz));
            const __m128i py = _mm_cvttpd_epi32(_mm_div_pd(_mm_mul_pd(fy, cy), cz));
            packed[half] = pack_points(px, py);
        }
        // Each half holds two lanes in its low 64 bits.
        const __m128i four = _mm_unpacklo_epi64(packed[0], packed[1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(points + i), four);
        store_corners(corners + i, four, _mm_movelh_ps(cz4[0], cz4[1]));
    }
    project_scalar(vertices + i, count - i, matrix, focal_x, focal_y, points + i, corners + i);
}

}  // namespace mode13

#endif
