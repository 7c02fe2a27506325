// The face tests in WebAssembly's 128-bit vectors: four faces a step, each
// lane tested as the scalar form tests one.
#include "render/vector_form.h"

#ifdef MODE13_WASM_VECTORS

#include <wasm_simd128.h>

#include "render/face_pass_forms.h"
#include "render/render_state.h"

namespace mode13 {

namespace {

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

}  // namespace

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

}  // namespace mode13

#endif
