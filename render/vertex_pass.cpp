#include "render/vertex_pass.h"

#include <algorithm>

#include "math/truncate.h"
#include "render/vector_form.h"

#ifdef MODE13_X86_VECTORS
#include <immintrin.h>
#endif
#ifdef MODE13_WASM_VECTORS
#include <wasm_simd128.h>
#endif

namespace mode13 {

namespace {

// A projected value plus the centre, kept as its low 16 bits. The sum wraps
// instead of overflowing for values near the ends of int32 (INT32_MIN stands
// for every projection that is not a finite 32-bit number).
int16_t screen_coordinate(int32_t projected, int32_t centre) {
    return static_cast<int16_t>(static_cast<uint32_t>(projected) + static_cast<uint32_t>(centre));
}

void project_scalar(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x, int32_t focal_y,
                    ScreenPoint* points, VertexCorner* corners) {
    const float* const m = matrix.m;
    const double fx = focal_x;
    const double fy = focal_y;
    // Products and sums in double, left to right as written, each
    // coordinate rounded to float once.
    for (size_t i = 0; i < count; ++i) {
        const double x = vertices[i].x;
        const double y = vertices[i].y;
        const double z = vertices[i].z;
        const float cx = static_cast<float>(((m[0] * x + m[1] * y) + m[2] * z) + m[9]);
        const float cy = static_cast<float>(((m[3] * x + m[4] * y) + m[5] * z) + m[10]);
        const float cz = static_cast<float>(((m[6] * x + m[7] * y) + m[8] * z) + m[11]);
        // Z at or behind the camera gives an infinity, a not-a-number or a
        // mirrored point; the near test drops every face that uses it.
        points[i].x = screen_coordinate(truncate_to_int32(fx * cx / cz), centre_column);
        points[i].y = screen_coordinate(truncate_to_int32(fy * cy / cz), centre_row);
        corners[i] = VertexCorner{points[i], cz};
    }
}

#ifdef MODE13_X86_VECTORS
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

// Four vertices a step in 256-bit registers.
__attribute__((target("avx2"))) void project_avx2(const Vertex* vertices, size_t count, const Matrix& matrix,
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
#endif

#ifdef MODE13_WASM_VECTORS
// WebAssembly's vectors round each double lane, and convert double to
// float, as its scalar instructions do (no fused operations are used). Its
// truncating conversion saturates instead, where truncate_to_int32 gives
// INT32_MIN to every lane outside int32's range and to those that are not
// a number. Only the low 16 bits of a coordinate are kept, and INT32_MIN's
// are 0: a lane below the range saturates to INT32_MIN itself, and the
// lanes that are not below 2^31 (those above the range and those that are
// not a number) are cleared by one comparison's mask.

// The masks of two pairs of double lanes, each narrowed to 32-bit lanes,
// four lanes in all.
inline v128_t below_range(v128_t low, v128_t high) {
    const v128_t limit = wasm_f64x2_splat(2147483648.0);
    return wasm_i32x4_shuffle(wasm_f64x2_lt(low, limit), wasm_f64x2_lt(high, limit), 0, 2, 4, 6);
}

// Two pairs of quotients truncated, four lanes whose low 16 bits are
// truncate_to_int32's.
inline v128_t truncate_low_bits(v128_t low, v128_t high) {
    const v128_t truncated = wasm_i32x4_shuffle(wasm_i32x4_trunc_sat_f64x2_zero(low),
                                                wasm_i32x4_trunc_sat_f64x2_zero(high), 0, 1, 4, 5);
    return wasm_v128_and(truncated, below_range(low, high));
}

// The vertices in chunks, each in two loops: the camera coordinates of
// the chunk's vertices first, then their quotients. Each loop's steps are
// short chains of their own that the processor overlaps, where one loop
// doing both waits on the matrix products and then on the divisions.
constexpr size_t camera_chunk = 256;

// Four vertices a step, two to each pair of double lanes.
void project_simd128(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x, int32_t focal_y,
                     ScreenPoint* points, VertexCorner* corners) {
    const float* const m = matrix.m;
    v128_t e[12];
    for (int k = 0; k < 12; ++k) {
        e[k] = wasm_f64x2_splat(m[k]);
    }
    const v128_t fx = wasm_f64x2_splat(focal_x);
    const v128_t fy = wasm_f64x2_splat(focal_y);
    const auto row = [&](int k, v128_t x, v128_t y, v128_t z) {
        return wasm_f64x2_add(
            wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(e[k], x), wasm_f64x2_mul(e[k + 1], y)),
                           wasm_f64x2_mul(e[k + 2], z)),
            e[9 + k / 3]);
    };
    // A pair of floats rounded from two double lanes, put together with the
    // next pair: four lanes.
    const auto four = [](v128_t low, v128_t high) {
        return wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(low), wasm_f32x4_demote_f64x2_zero(high), 0, 1,
                                  4, 5);
    };
    const auto high_pair = [](v128_t x) {
        return wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(x, x, 2, 3, 2, 3));
    };
    alignas(16) float camera_x[camera_chunk], camera_y[camera_chunk], camera_z[camera_chunk];
    size_t i = 0;
    while (count - i >= 4) {
        const size_t n = std::min(camera_chunk, (count - i) & ~size_t{3});
        // The camera coordinates, rounded to float. The four vertices' twelve
        // floats in three loads, x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3,
        // each coordinate's pair of a half gathered by a shuffle and widened.
        for (size_t j = 0; j < n; j += 4) {
            const float* const at = reinterpret_cast<const float*>(vertices + i + j);
            const v128_t first = wasm_v128_load(at);
            const v128_t second = wasm_v128_load(at + 4);
            const v128_t third = wasm_v128_load(at + 8);
            const v128_t x0 = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(first, first, 0, 3, 0, 3));
            const v128_t x1 = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(second, third, 2, 5, 2, 5));
            const v128_t y0 = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(first, second, 1, 4, 1, 4));
            const v128_t y1 = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(second, third, 3, 6, 3, 6));
            const v128_t z0 = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(first, second, 2, 5, 2, 5));
            const v128_t z1 = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(third, third, 0, 3, 0, 3));
            wasm_v128_store(camera_x + j, four(row(0, x0, y0, z0), row(0, x1, y1, z1)));
            wasm_v128_store(camera_y + j, four(row(3, x0, y0, z0), row(3, x1, y1, z1)));
            wasm_v128_store(camera_z + j, four(row(6, x0, y0, z0), row(6, x1, y1, z1)));
        }
        // The quotients in double, truncated, and the points packed with
        // their depths.
        for (size_t j = 0; j < n; j += 4) {
            const v128_t cx = wasm_v128_load(camera_x + j);
            const v128_t cy = wasm_v128_load(camera_y + j);
            const v128_t depths = wasm_v128_load(camera_z + j);
            const v128_t cz0 = wasm_f64x2_promote_low_f32x4(depths), cz1 = high_pair(depths);
            const v128_t px0 = wasm_f64x2_div(wasm_f64x2_mul(fx, wasm_f64x2_promote_low_f32x4(cx)), cz0);
            const v128_t px1 = wasm_f64x2_div(wasm_f64x2_mul(fx, high_pair(cx)), cz1);
            const v128_t py0 = wasm_f64x2_div(wasm_f64x2_mul(fy, wasm_f64x2_promote_low_f32x4(cy)), cz0);
            const v128_t py1 = wasm_f64x2_div(wasm_f64x2_mul(fy, high_pair(cy)), cz1);
            const v128_t sx = wasm_i32x4_add(truncate_low_bits(px0, px1), wasm_i32x4_splat(centre_column));
            const v128_t sy = wasm_i32x4_add(truncate_low_bits(py0, py1), wasm_i32x4_splat(centre_row));
            const v128_t packed =
                wasm_v128_or(wasm_v128_and(sx, wasm_i32x4_splat(0xFFFF)), wasm_i32x4_shl(sy, 16));
            wasm_v128_store(points + i + j, packed);
            // Point and depth side by side, two vertices to a store.
            wasm_v128_store(corners + i + j, wasm_i32x4_shuffle(packed, depths, 0, 4, 1, 5));
            wasm_v128_store(corners + i + j + 2, wasm_i32x4_shuffle(packed, depths, 2, 6, 3, 7));
        }
        i += n;
    }
    project_scalar(vertices + i, count - i, matrix, focal_x, focal_y, points + i, corners + i);
}
#endif

}  // namespace

void project_vertices(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x, int32_t focal_y,
                      ScreenPoint* points, VertexCorner* corners) {
    static_assert(sizeof(Vertex) == 3 * sizeof(float) && sizeof(ScreenPoint) == 4 && sizeof(VertexCorner) == 8);
    switch (vector_form()) {
#ifdef MODE13_X86_VECTORS
        case VectorForm::avx2: return project_avx2(vertices, count, matrix, focal_x, focal_y, points, corners);
        case VectorForm::sse2: return project_sse2(vertices, count, matrix, focal_x, focal_y, points, corners);
#endif
#ifdef MODE13_WASM_VECTORS
        case VectorForm::simd128: return project_simd128(vertices, count, matrix, focal_x, focal_y, points, corners);
#endif
        default: return project_scalar(vertices, count, matrix, focal_x, focal_y, points, corners);
    }
}

void project_vertices_one_by_one(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x,
                                 int32_t focal_y, ScreenPoint* points, VertexCorner* corners) {
    project_scalar(vertices, count, matrix, focal_x, focal_y, points, corners);
}

}  // namespace mode13
