// Fixed point of the triangle filler: screen columns and picture coordinates
// are held as whole numbers times 256, that is with 8 fraction bits.
#pragma once

#include <cstdint>

namespace mode13 {

constexpr int fixed_shift = 8;
constexpr int32_t fixed_one = int32_t{1} << fixed_shift;  // 1.0 in fixed point, 256

// A whole number into fixed point. Screen coordinates (16-bit) and picture
// coordinates (0..319) times 256 always fit in 32 bits.
constexpr int32_t to_fixed(int32_t whole) { return whole * fixed_one; }
constexpr int64_t to_fixed(int64_t whole) { return whole * fixed_one; }

// Back to a whole number by an arithmetic shift, which rounds toward minus
// infinity (-1 in fixed point, -0.0039, becomes -1, not 0).
constexpr int32_t fixed_floor(int32_t value) { return value >> fixed_shift; }

}  // namespace mode13
