// Integer division by a multiply: the filler divides on every edge and
// every span, mostly by small numbers, and a multiply by a stored reciprocal
// costs a fraction of a hardware division. The quotient is exact, the same
// as the division operator gives.
#pragma once

#include <array>
#include <cstdint>

namespace mode13 {

// The divisors that have a stored reciprocal; larger ones are divided.
constexpr int32_t reciprocal_divisors = 1024;
constexpr int reciprocal_shift = 40;

// ceil(2^40 / d) for d = 1 .. reciprocal_divisors (entry 0 unused).
//
// Why the quotient is exact: with m = ceil(2^40 / d) = (2^40 + e) / d,
// 0 <= e < d, n * m / 2^40 = n / d + n * e / (d * 2^40). For n < 2^24 and
// d <= 2^16 the second term is below 1 / d, which is no more than the
// distance from n / d up to the next whole number, so the floor is
// floor(n / d). And n * m < 2^24 * 2^40 fits in 64 bits.
inline constexpr std::array<uint64_t, reciprocal_divisors + 1> reciprocals = [] {
    std::array<uint64_t, reciprocal_divisors + 1> table{};
    for (uint64_t d = 1; d <= reciprocal_divisors; ++d) {
        table[d] = ((uint64_t{1} << reciprocal_shift) + d - 1) / d;
    }
    return table;
}();

// n / d as C++ divides it, truncating toward zero, for |n| < 2^24 and
// 1 <= d <= 65536.
inline int32_t divide_truncating(int32_t n, int32_t d) {
    if (d > reciprocal_divisors) {
        return n / d;
    }
    const uint32_t sign = static_cast<uint32_t>(n >> 31);             // all ones when n < 0
    const uint64_t magnitude = (static_cast<uint32_t>(n) ^ sign) - sign;  // |n|
    const auto q = static_cast<uint32_t>((magnitude * reciprocals[static_cast<uint32_t>(d)]) >> reciprocal_shift);
    return static_cast<int32_t>((q ^ sign) - sign);
}

}  // namespace mode13
