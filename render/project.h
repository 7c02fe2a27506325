// Projection and culling: an object's vertices through the combined matrix
// onto the screen, its faces dropped by winding and near depth, the rest
// handed to the triangle filler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/mesh.h"
#include "math/matrix.h"
#include "render/share_frame.h"

namespace mode13 {

// Draws object through matrix (the object's frame matrix followed by the
// camera). Rewrites the object's screen points; draws each face that runs
// counter-clockwise on the screen and has every corner at depth 50 or more,
// mapping the picture's lower-left half onto it: first corner at picture
// (0, 0), second at (0, 199), third at (319, 199).
void draw_mesh_object(MeshObject& object, const Matrix& matrix);

// Draws the objects in order (each object at most once), with the bytes
// draw_mesh_object on each in turn gives. A frame of at least
// parallel_face_count faces is drawn on threads_for_frame() threads (the
// count set, or the default's choice, which is then told the frame's time),
// shared between them as draw_shared_frame shares it.
void draw_mesh_objects(std::span<const DrawItem> items);

// Below this many faces a frame is drawn on one thread: handing the work
// over and back costs more than sharing it saves (measured with the
// benchmarks; see docs/performance.md).
extern size_t parallel_face_count;

}  // namespace mode13
