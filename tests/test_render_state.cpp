/*
 * Checks the renderer's shared globals across calls: the frame and focal scale that preparing a
 * frame sets up, the background left when nothing is drawn, and the depth bias that counts up by
 * one a pass. The fixture resets these globals on both sides of a test. The sine table, the
 * picture and a clear depth buffer are in place before a test draws.
 */
#include <gtest/gtest.h>

#include "math/angle.h"
#include "render/render_state.h"
#include "render/scene.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

class RenderState : public testing::Test {
protected:
    void SetUp() override {
        build_sine_table();
        reset_render_state();
        picture_pixels = test::test_picture();
        create_depth_buffer();
        clear_depth_buffer();
        ASSERT_EQ(depth_buffer.size(), size_t{screen_size});
    }
    void TearDown() override {
        reset_render_state();
        release_sine_table();
    }
};

TEST_F(RenderState, FirstPrepareCreatesTheFrameAndTheScaleFromTheTable) {
    EXPECT_TRUE(frame_buffer.empty());
    prepare_frame();
    EXPECT_EQ(focal_x, 159);
    EXPECT_EQ(focal_y, 159);
    ASSERT_TRUE(test::same_frames(frame_buffer, picture_pixels));
    // Pixel 5 must go back to the picture's value and pixel 6 must take the new 2, which shows
    // that each prepare copies the picture afresh.
    frame_buffer[5] = 1;
    picture_pixels[6] = 2;
    prepare_frame();
    EXPECT_EQ(focal_x, 159);
    EXPECT_TRUE(test::same_frames(frame_buffer, picture_pixels));
}

TEST_F(RenderState, OtherDrawModesAndAnEmptySceneShowTheBackgroundAlone) {
    for (int32_t mode : {1, 2, -1}) {
        reset_render_state();
        draw_scene(1200, 90, 0, 0, 1, nullptr, mode);
        EXPECT_EQ(focal_x, 159) << "mode " << mode;
        EXPECT_TRUE(test::same_frames(frame_buffer, picture_pixels)) << "mode " << mode;
    }
}

TEST_F(RenderState, DepthBiasWrapsAndClearsEvery256Passes) {
    const float stale = 255.01f;
    for (int pass = 1; pass <= 255; ++pass) {
        advance_depth_bias();
        depth_buffer[pass] = stale;
    }
    EXPECT_EQ(depth_bias, 255);
    EXPECT_EQ(depth_buffer[255], stale);  // no clear yet
    advance_depth_bias();
    EXPECT_EQ(depth_bias, 0);
    for (float d : depth_buffer) {
        ASSERT_EQ(d, 0.0f);
    }
    // Entry 0 is made stale before each advance, so the final 0 can come only from a clear in the
    // 256th call.
    for (int pass = 1; pass <= 256; ++pass) {
        depth_buffer[0] = stale;
        advance_depth_bias();
    }
    EXPECT_EQ(depth_bias, 0);
    EXPECT_EQ(depth_buffer[0], 0.0f);
}

}  // namespace
}  // namespace mode13
