// Projection and culling: an object's vertices through the combined matrix
// onto the screen, its faces dropped by winding and near depth, the rest
// handed to the triangle filler.
#pragma once

#include "assets/mesh.h"
#include "math/matrix.h"

namespace mode13 {

// Nearest depth a face's corners may have: a face with any corner nearer
// (or at a depth that is not a number) is dropped whole.
constexpr float near_limit = 50.0f;

// Centre of the projection on the screen.
constexpr int32_t centre_column = 160;
constexpr int32_t centre_row = 100;

// Draws object through matrix (the object's frame matrix followed by the
// camera). Rewrites the object's screen points; draws each face that runs
// counter-clockwise on the screen and has every corner at depth 50 or more,
// mapping the picture's lower-left half onto it: first corner at picture
// (0, 0), second at (0, 199), third at (319, 199).
void draw_mesh_object(MeshObject& object, const Matrix& matrix);

}  // namespace mode13
