// What the renderer reads and writes besides the scene: the picture it draws
// over and textures every face with, the frame being drawn, the depth buffer
// beside it, the depth bias that lets the depth buffer go uncleared between
// frames, and the projection scale.
#pragma once

#include <cstdint>
#include <vector>

#include "math/screen.h"

namespace mode13 {

// The picture: the background of every frame and the texture of every face,
// one palette index a pixel, 320 x 200, rows top to bottom. Start-up decodes
// the picture file into it (the picture reader writes into whatever vector
// it is given and knows nothing of this one); the renderer only reads it.
extern std::vector<uint8_t> picture_pixels;

// 320 x 200 palette indices, rows of 320 top to bottom; empty until the first
// prepare_frame.
extern std::vector<uint8_t> frame_buffer;
// One depth a pixel, same layout; larger is nearer, 0.0 when clear.
extern std::vector<float> depth_buffer;
// Added to every depth written in the current frame: 0..255 in a cycle.
extern int32_t depth_bias;
// The projection scale, computed at the first prepare_frame from the table (159).
extern int32_t focal_x;
extern int32_t focal_y;

void create_depth_buffer();
void clear_depth_buffer();
// First call: creates the frame buffer and computes the projection scale.
// Every call: copies the picture into the frame buffer as the background.
void prepare_frame();
// Once per pass, after the frame is shown: the bias moves on by one, and when
// it comes round to 0 the depth buffer is cleared, since the stale depths of
// bias 255 would hide every face of bias 0.
void advance_depth_bias();

// Back to the state before start-up (no frame buffer, bias 0), so that tests
// and repeated runs in one process each see a first frame again.
void reset_render_state();

}  // namespace mode13
