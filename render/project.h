// Projection and culling: an object's vertices through the combined matrix
// onto the screen, its faces dropped by winding and near depth, the rest
// handed to the triangle filler.
#pragma once

#include <cstddef>
#include <span>

#include "assets/mesh.h"
#include "math/matrix.h"

namespace mode13 {

// Draws object through matrix (the object's frame matrix followed by the
// camera). Rewrites the object's screen points; draws each face that runs
// counter-clockwise on the screen and has every corner at depth 50 or more,
// mapping the picture's lower-left half onto it: first corner at picture
// (0, 0), second at (0, 199), third at (319, 199).
void draw_mesh_object(MeshObject& object, const Matrix& matrix);

// One object of a frame and the matrix it is drawn through.
struct DrawItem {
    MeshObject* object;
    Matrix matrix;
};

// Draws the objects in order (each object at most once), with the bytes
// draw_mesh_object on each in turn gives. A frame of at least
// parallel_face_count faces is drawn on threads_for_frame() threads (the
// count set, or the default's choice, which is then told the frame's time):
// the vertex pass and the face tests in slices of the vertices and faces,
// then the filling in bands of rows, each band taking every face that
// reaches it in order.
void draw_mesh_objects(std::span<const DrawItem> items);

// Below this many faces a frame is drawn on one thread: handing the work
// over and back costs more than sharing it saves (measured with the
// benchmarks; see docs/performance.md).
extern size_t parallel_face_count;

}  // namespace mode13
