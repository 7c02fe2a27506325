/*
 * Counts covered pixels by drawing one textured frame into the renderer's global buffers and
 * counting the depths that are no longer 0; those globals are copied first and put back last.
 */
#include "driver/coverage.h"

#include <algorithm>
#include <vector>

#include "driver/viewer.h"
#include "math/angle.h"
#include "render/render_state.h"
#include "render/scene.h"

namespace mode13 {

long start_view_pixels(MeshObject* scene, int32_t frame) {
    // The picture only textures the faces, which leaves their depths as
    // they are: any picture will do when none is loaded yet.
    const std::vector<uint8_t> picture = picture_pixels;
    const std::vector<uint8_t> shown = frame_buffer;
    const std::vector<float> depths = depth_buffer;
    const int32_t bias = depth_bias;
    // A sine table that already exists stays for its owner; only one built here is released before
    // returning.
    const bool own_table = sine_table == nullptr;
    if (own_table) {
        build_sine_table();
    }
    if (picture_pixels.size() != screen_size) {
        picture_pixels.assign(screen_size, 0);
    }
    if (depth_buffer.size() != screen_size) {
        create_depth_buffer();
    }
    clear_depth_buffer();
    // A fixed bias keeps the count independent of how many passes the loop has already drawn.
    depth_bias = 0;
    draw_scene(start_view.distance, start_view.pitch, start_view.yaw, 0, frame, scene, draw_mode_textured);
    const long covered =
        std::count_if(depth_buffer.begin(), depth_buffer.end(), [](float d) { return d != 0.0f; });

    if (own_table) {
        release_sine_table();
    }
    picture_pixels = picture;
    frame_buffer = shown;
    depth_buffer = depths;
    depth_bias = bias;
    return covered;
}

}  // namespace mode13
