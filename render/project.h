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

// The face depth: the reciprocal of the mean of the corners' depths,
// float(1 / (double(sum) / 3)) for the float sum of the three. 3 / sum in
// float is the same float for every sum of corners at the near limit or
// beyond (every float from 50 up, infinity included, was tried), with one
// division instead of two.
inline float face_depth_of_sum(float sum) { return 3.0f / sum; }

}  // namespace mode13
