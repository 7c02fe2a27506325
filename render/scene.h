// One frame of a scene: the background, then every object through the camera.
#pragma once

#include <cstdint>

#include "assets/mesh.h"

namespace mode13 {

// Draw modes: 1 draws every object texture-mapped; any value other than 0
// and 1 leaves the background alone.
constexpr int32_t draw_mode_textured = 1;

void draw_scene(int32_t distance, int32_t pitch, int32_t yaw, int32_t roll, int32_t frame,
                MeshObject* scene, int32_t mode);

}  // namespace mode13
