// The tests' frame comparison: a failure names the first pixel that
// differs, with its place and both values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace mode13 {
namespace {

TEST(SameFrames, AFailureNamesTheFirstDifferingPixel) {
    // One frame of 320 x 200 values, all 7, so the bytes a case changes are its only differences.
    const std::vector<uint8_t> frame(64000, 7);
    struct Case {
        const char* what;
        std::vector<uint8_t> got, want;
        const char* says;  // empty: the frames agree
    };
    // Takes its bytes by value, so the shared frames stay as they were and calls can nest to
    // change two pixels; at must lie inside the bytes.
    auto changed = [&](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    std::vector<uint8_t> two = frame;
    two.insert(two.end(), frame.begin(), frame.end());
    // Rows and columns count from 0, frames from 1: offset 64000 + 321 is one whole frame, one row
    // of 320 and one value more, hence frame 2, row 1, column 1.
    const Case cases[] = {
        {"equal", frame, frame, ""},
        {"first pixel", changed(frame, 0, 9), frame, "row 0, column 0: got 9, want 7"},
        {"last pixel", frame, changed(frame, 63999, 255), "row 199, column 319: got 7, want 255"},
        {"two differ, the first is named", changed(changed(frame, 5 * 320 + 8, 1), 5 * 320 + 7, 0), frame,
         "row 5, column 7: got 0, want 7"},
        {"second frame of two", changed(two, 64000 + 321, 3), two, "frame 2, row 1, column 1: got 3, want 7"},
        {"shorter", std::vector<uint8_t>(frame.begin(), frame.end() - 1), frame,
         "63999 values where 64000 were wanted; the first 63999 agree"},
    };
    for (const Case& c : cases) {
        const testing::AssertionResult result = test::same_frames(c.got, c.want);
        EXPECT_EQ(static_cast<bool>(result), std::string(c.says).empty()) << c.what;
        // Checked for equal frames too: a success must carry no message.
        EXPECT_EQ(std::string(result.message()), c.says) << c.what;
    }
}

TEST(SameFrames, DepthsAreComparedAsNumbers) {
    std::vector<float> got(64000, 0.0f), want(64000, 0.0f);
    // Cut down to an integer, 0.5 would equal the wanted 0 and the difference would go unseen.
    got[320 * 199 + 2] = 0.5f;
    const testing::AssertionResult result = test::same_frames(got, want);
    EXPECT_FALSE(result);
    EXPECT_EQ(std::string(result.message()), "row 199, column 2: got 0.5, want 0");
}

}  // namespace
}  // namespace mode13
