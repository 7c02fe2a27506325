// A frame ready to draw into for the renderer's tests: sine table, depth
// buffer cleared, bias 0, and a prepared frame over a picture whose nearby
// texels all differ, so a wrong picture coordinate shows as a wrong byte;
// the oracle renderer beside it, and the vector forms to run tests under.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "assets/mesh.h"
#include "math/angle.h"
#include "render/render_state.h"
#include "render/vector_form.h"
#include "tests/oracle/oracle.h"

namespace mode13::test {

// Texel (u, v) of the renderer tests' picture: 3 per column and 7 per row,
// so neighbours in either direction differ.
inline uint8_t texel_value(int u, int v) { return static_cast<uint8_t>(u * 3 + v * 7); }

inline std::vector<uint8_t> texel_picture() {
    std::vector<uint8_t> pixels(screen_size);
    for (int v = 0; v < screen_height; ++v) {
        for (int u = 0; u < screen_width; ++u) {
            pixels[v * screen_width + u] = texel_value(u, v);
        }
    }
    return pixels;
}

class RenderFixture : public testing::Test {
protected:
    void SetUp() override {
        build_sine_table();
        reset_render_state();
        picture_pixels = texel_picture();
        create_depth_buffer();
        clear_depth_buffer();
        prepare_frame();
        // Every test here reads and writes both buffers whole.
        ASSERT_EQ(frame_buffer.size(), size_t{screen_size});
        ASSERT_EQ(depth_buffer.size(), size_t{screen_size});
    }
    void TearDown() override {
        reset_render_state();
        picture_pixels.clear();
        release_sine_table();
    }

    // Background and cleared depths again, for a second case in one test.
    void fresh_frame() {
        clear_depth_buffer();
        prepare_frame();
    }

    static uint8_t pixel(int column, int row) { return frame_buffer[row * 320 + column]; }
    static float depth(int column, int row) { return depth_buffer[row * 320 + column]; }
    static size_t drawn_pixels() {
        size_t n = 0;
        for (float d : depth_buffer) {
            n += d != 0.0f;
        }
        return n;
    }
};

// The oracle's canvas, a copy of the renderer's frame, depths and bias now,
// over the same picture: what both then draw can be compared byte for byte.
inline oracle::Canvas oracle_canvas() { return oracle::Canvas{frame_buffer, depth_buffer, picture_pixels, depth_bias}; }

// A render fixture whose test runs once under each vector form (the
// parameter). A form this processor or build lacks is skipped, and says so.
class UnderVectorForm : public RenderFixture, public testing::WithParamInterface<VectorForm> {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        if (!choose_vector_form(GetParam())) {
            GTEST_SKIP() << "the " << vector_form_name(GetParam()) << " form cannot run on this processor or build";
        }
    }
    void TearDown() override {
        choose_vector_form(widest);
        RenderFixture::TearDown();
    }
    const VectorForm widest = vector_form();
};

}  // namespace mode13::test

namespace mode13 {
// The form's name where a test names its parameter.
inline void PrintTo(VectorForm form, std::ostream* out) { *out << vector_form_name(form); }
}  // namespace mode13

namespace mode13::test {

inline const auto every_vector_form =
    testing::Values(VectorForm::scalar, VectorForm::sse2, VectorForm::avx2, VectorForm::simd128);
inline std::string vector_form_test_name(const testing::TestParamInfo<VectorForm>& info) {
    return vector_form_name(info.param);
}

// A one-object scene built in code: vertices, faces and a matrix per frame.
inline void fill_object(MeshObject& object, const char* name, std::vector<Vertex> vertices,
                        std::vector<Face> faces) {
    std::snprintf(object.name, sizeof object.name, "%s", name);
    object.screen_points.assign(vertices.size(), ScreenPoint{0, 0});
    object.vertices = std::move(vertices);
    object.faces = std::move(faces);
}

}  // namespace mode13::test
