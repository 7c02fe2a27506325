/*
 * Checks the sine table, the sine and cosine lookups and the conversion of degrees to angle units,
 * 2048 to the turn. The first two tests get their table from the fixture, which builds it before
 * each and releases it after; the degrees test builds its own. Table values are compared bit for
 * bit, so a change in rounding fails.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "math/angle.h"
#include "tests/sine_fixture.h"

namespace mode13 {
namespace {

using AngleTable = test::SineTableFixture;

// Comparing floats as integers tells 0.0 from -0.0, which == does not.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST_F(AngleTable, TellingEntriesHoldTheValuesOfTheNearFloatPi) {
    struct Case {
        int entry;
        float value;
    };
    const Case cases[] = {
        {0, 0.0f},
        {256, 0.707106769084930419921875f},
        {512, 1.0f},
        {768, 0.70710670948028564453125f},
        {1024, -8.742278e-8f},   // not zero: the table's pi is a little above pi
        {2048, 1.7484555e-7f},   // not a copy of entry 0
    };
    for (const Case& c : cases) {
        // Indexes the table directly, since sine(2048) would be masked to entry 0.
        EXPECT_EQ(bits(sine_table[c.entry]), bits(c.value)) << "entry " << c.entry;
    }
}

TEST_F(AngleTable, LookupsMaskTheAngleAndTheCosineReadsItsOwnEntries) {
    struct Case {
        const char* what;
        float got;
        float want;
    };
    // The lookups run while this array is initialised, so the table must already be built.
    const Case cases[] = {
        {"sine(1536)", sine(1536), -1.0f},
        {"sine(-512)", sine(-512), -1.0f},
        {"cosine(0)", cosine(0), 1.0f},
        {"sine(1024)", sine(1024), -8.742278e-8f},
        {"cosine(512)", cosine(512), -8.742278e-8f},
        // cosine(1536) reads entry 2048, not the sine of 2048 (entry 0).
        {"cosine(1536)", cosine(1536), 1.7484555e-7f},
        {"sine(2048)", sine(2048), 0.0f},
        // Negative angles are not negated positive ones.
        {"sine(-256)", sine(-256), -0.70710665f},
        {"sine(256)", sine(256), 0.707106769084930419921875f},
        {"cosine(256)", cosine(256), 0.70710670948028564453125f},
        {"sine(-1)", sine(-1), -0.003067782f},
        {"sine(2047)", sine(2047), -0.003067782f},
        {"sine(4095)", sine(4095), -0.003067782f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(c.got), bits(c.want)) << c.what << " = " << c.got;
    }
    // The masked -256 reads entry 1792, whose last bits differ from those of entry 256 negated.
    EXPECT_NE(bits(sine(-256)), bits(-sine(256)));
}

TEST(DegreesToUnits, TruncatesTowardZeroOnTheAccumulatedDegrees) {
    struct Case {
        int32_t degrees, units;
    };
    // 6 degrees is 34.13 units, giving 34, where three separate steps of 2 degrees would add up to
    // 33; -2 is -11.38, giving -11, not -12.
    const Case cases[] = {{90, 512}, {45, 256}, {180, 1024}, {360, 2048}, {2, 11},
                          {4, 22},   {6, 34},   {92, 523},   {-2, -11},   {-90, -512}};
    for (const Case& c : cases) {
        EXPECT_EQ(degrees_to_units(c.degrees), c.units) << c.degrees << " degrees";
    }
    // Handed on as 16 bits: 360 degrees reads the entry of 0, -90 that of 1536.
    build_sine_table();
    EXPECT_EQ(bits(sine(static_cast<int16_t>(degrees_to_units(360)))), bits(sine(0)));
    EXPECT_EQ(bits(sine(static_cast<int16_t>(degrees_to_units(-90)))), bits(sine(1536)));
    release_sine_table();
}

}  // namespace
}  // namespace mode13
