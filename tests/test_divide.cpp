// Division by a stored reciprocal gives the quotient of the division
// operator for every numerator and divisor the filler divides.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "math/divide.h"

namespace mode13 {
namespace {

// Where a multiply-and-shift quotient goes wrong it goes wrong next to a
// multiple of the divisor, and at the largest numerators: those are tried
// for every divisor with a reciprocal and well past it, with random
// numerators besides.
TEST(DivideTruncating, EqualsTheDivisionOperatorNearEveryMultipleAndAtTheEnds) {
    constexpr int32_t largest = (1 << 24) - 1;
    std::mt19937 random(24);
    for (int32_t d = 1; d <= reciprocal_divisors + 200; ++d) {
        auto expect_quotient = [d](int32_t n) {
            ASSERT_EQ(divide_truncating(n, d), n / d) << n << " / " << d;
            ASSERT_EQ(divide_truncating(-n, d), -n / d) << -n << " / " << d;
        };
        for (int32_t n : {0, 1, largest, largest - 1, largest - d, largest / d * d, largest / d * d - 1}) {
            expect_quotient(n);
        }
        // Around multiples of d spread over the whole range.
        const int32_t multiples = largest / d;
        for (int i = 0; i < 64; ++i) {
            const int32_t q = std::uniform_int_distribution<int32_t>(0, multiples)(random);
            for (int32_t r : {-1, 0, 1, d - 1}) {
                const int64_t n = int64_t{q} * d + r;
                if (n >= 0 && n <= largest) {
                    expect_quotient(static_cast<int32_t>(n));
                }
            }
        }
        for (int i = 0; i < 64; ++i) {
            expect_quotient(std::uniform_int_distribution<int32_t>(0, largest)(random));
        }
    }
    // The largest divisors the filler meets: a span 65536 columns wide.
    for (int32_t d : {4095, 65535, 65536}) {
        for (int32_t n : {0, 81920, -81920, largest, -largest}) {
            EXPECT_EQ(divide_truncating(n, d), n / d) << n << " / " << d;
        }
    }
}

}  // namespace
}  // namespace mode13
