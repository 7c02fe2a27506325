// One frame of a scene: the background, then every object through the camera.
#pragma once

#include <cstdint>

#include "assets/mesh.h"

namespace mode13 {

// Draw modes: 1 draws every object texture-mapped; any other value leaves
// the background alone.
constexpr int32_t draw_mode_textured = 1;

// Prepares the frame (the background picture), builds the camera from the
// angles in whole degrees (roll about z, then pitch about x, then yaw about
// y, then distance along z) and draws each object of the list in order
// through its matrix for frame followed by the camera. Objects without faces,
// and objects that hold no matrix for frame, are skipped.
void draw_scene(int32_t distance, int32_t pitch, int32_t yaw, int32_t roll, int32_t frame,
                MeshObject* scene, int32_t mode);

}  // namespace mode13
