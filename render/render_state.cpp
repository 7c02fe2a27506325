#include "render/render_state.h"

#include <algorithm>
#include <cstring>

#include "math/angle.h"

namespace mode13 {

std::vector<uint8_t> picture_pixels;
std::vector<uint8_t> frame_buffer;
std::vector<float> depth_buffer;
int32_t depth_bias = 0;
int32_t focal_x = 0;
int32_t focal_y = 0;

namespace {
constexpr int depth_bias_cycle = 256;
}

void create_depth_buffer() { depth_buffer.resize(screen_size); }

void clear_depth_buffer() {
    // 0.0f is the all-zero bit pattern.
    std::memset(depth_buffer.data(), 0, depth_buffer.size() * sizeof(float));
}

void prepare_frame() {
    if (frame_buffer.empty()) {
        frame_buffer.resize(screen_size);
        // An eighth of a turn from the table: cos(256) * 320 rounded to
        // float32, times sin(256), truncated. The table's entries are a
        // little off the true values, which is why the scale is 159, not 160.
        const float t = static_cast<float>(static_cast<double>(cosine(256)) * screen_width);
        const double p = static_cast<double>(sine(256)) * static_cast<double>(t);
        focal_x = static_cast<int32_t>(p);
        focal_y = focal_x;
    }
    const size_t n = std::min<size_t>(picture_pixels.size(), screen_size);
    std::memcpy(frame_buffer.data(), picture_pixels.data(), n);
}

void advance_depth_bias() {
    depth_bias += 1;
    if (depth_bias == depth_bias_cycle) {
        depth_bias = 0;
        clear_depth_buffer();
    }
}

void reset_render_state() {
    frame_buffer.clear();
    depth_buffer.clear();
    depth_bias = 0;
    focal_x = 0;
    focal_y = 0;
}

}  // namespace mode13
