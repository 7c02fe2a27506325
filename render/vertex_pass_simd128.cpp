// The vertex pass in WebAssembly's 128-bit vectors: four vertices a step,
// each lane worked as the scalar form works one.
#include "render/vector_form.h"

#ifdef MODE13_WASM_VECTORS

#include <wasm_simd128.h>

#include <algorithm>

#include "render/vertex_pass_forms.h"

namespace mode13 {

namespace {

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

}  // namespace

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

}  // namespace mode13

#endif
