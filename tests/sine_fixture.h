// The sine table built before each test and released after it, for the
// tests of the angle table and of the matrix operations that read it.
#pragma once

#include <gtest/gtest.h>

#include "math/angle.h"

namespace mode13::test {

class SineTableFixture : public testing::Test {
protected:
    void SetUp() override {
        build_sine_table();
        // Every lookup reads through both pointers.
        ASSERT_NE(sine_table, nullptr);
        ASSERT_EQ(cosine_table, sine_table + cosine_offset);
    }
    void TearDown() override { release_sine_table(); }
};

}  // namespace mode13::test
