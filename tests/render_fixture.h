// A frame ready to draw into for the renderer's tests: sine table, depth
// buffer cleared, bias 0, and a prepared frame over a picture whose nearby
// texels all differ, so a wrong picture coordinate shows as a wrong byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "assets/mesh.h"
#include "assets/pcx.h"
#include "math/angle.h"
#include "render/render_state.h"
#include "render/vector_form.h"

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

// Runs check once under every vector form this machine has (vector_form.h),
// then puts the widest back.
template <class Check>
void under_every_vector_form(Check check) {
    const VectorForm widest = vector_form();
    for (VectorForm form : {VectorForm::scalar, VectorForm::sse2, VectorForm::avx2}) {
        if (choose_vector_form(form)) {
            SCOPED_TRACE(vector_form_name(form));
            check(form);
        }
    }
    choose_vector_form(widest);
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
