// Angles in table units (2048 to a full turn) and the sine table that every
// run-time sine and cosine is read from.
#pragma once

#include <cstdint>

namespace mode13 {

constexpr int angle_units_per_turn = 2048;
constexpr int angle_mask = angle_units_per_turn - 1;   // 0x7FF
constexpr int sine_table_size = 2560;                   // 2048 + a quarter turn for the cosine
constexpr int cosine_offset = 512;                      // a quarter turn

// Filled by build_sine_table; cosine_table points a quarter turn into the
// same storage so that both lookups use the one mask.
extern const float* sine_table;
extern const float* cosine_table;

void build_sine_table();
void release_sine_table();

// Only the low 11 bits of the angle count, so every angle is taken modulo a
// full turn, negative ones included.
inline float sine(int16_t angle) { return sine_table[angle & angle_mask]; }
inline float cosine(int16_t angle) { return cosine_table[angle & angle_mask]; }

// Whole degrees to angle units: (degrees * 1024) / 180, truncating toward
// zero. The product wraps as a 32-bit two's complement value would, so no
// accumulated angle is undefined behaviour; it is exact while
// |degrees| < 2097152.
inline int32_t degrees_to_units(int32_t degrees) {
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(degrees) * 1024u);
    return product / 180;
}

}  // namespace mode13
