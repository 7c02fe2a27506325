// Float-to-integer conversion that gives the same value for every input on
// every build.
#pragma once

#include <cstdint>
#include <limits>

namespace mode13 {

// Truncates toward zero. A value that is not a number, infinite, or whose
// truncation does not fit in 32 bits gives INT32_MIN (0x80000000), the value
// the x86 truncating conversion (cvttsd2si) gives; a plain cast would be
// undefined there. Floats widen to double exactly, so this serves both.
inline int32_t truncate_to_int32(double value) {
    // Every double strictly between these two truncates into int32's range;
    // NaN fails both comparisons.
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<int32_t>(value);
    }
    return std::numeric_limits<int32_t>::min();
}

}  // namespace mode13
