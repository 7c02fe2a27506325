// The face pass's tests: which faces of an object can draw anything, face
// the viewer and lie beyond the near limit, and the depth each one that
// passes is drawn with. Several faces go at once where the processor can
// (see vector_form.h), with the very operations of the one-at-a-time form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/mesh.h"
#include "render/fill.h"
#include "render/vertex_pass.h"

namespace mode13 {

// Nearest depth a face's corners may have: a face with any corner nearer
// (or at a depth that is not a number) is dropped whole.
constexpr float near_limit = 50.0f;

// The face depth: the reciprocal of the mean of the corners' depths,
// float(1 / (double(sum) / 3)) for the float sum of the three. 3 / sum in
// float is the same float for every sum of corners at the near limit or
// beyond (every float from 50 up, infinity included, was tried), with one
// division instead of two.
inline float face_depth_of_sum(float sum) { return 3.0f / sum; }

// Tests faces[0 .. count) (count <= face_block) against the object's
// vertex corners (screen points and depths) and writes those that pass, in
// order, to kept; gives how many passed. A face is kept when
//  - some row below its top corner, down to its bottom one, is on the
//    screen, and its corners' columns differ and reach into 1 .. 318 (only
//    then can a span of it have a pixel: crossings never lie outside the
//    corners' rows and columns);
//  - it runs counter-clockwise on the screen: (b.x - a.x) (c.y - a.y) <=
//    (c.x - a.x) (b.y - a.y), in 64 bits;
//  - every corner's depth is at least near_limit (not a number fails);
//  - if its corners span one row, it draws a pixel: one_row_run is not 0.
// Its depth is biased_depth(face_depth_of_sum(float((da + db) + dc))), its
// rows are those below its top corner down to its bottom one, on the
// screen, and its run is one_row_run for a face of one row, else 0.
size_t test_faces(const Face* faces, size_t count, const VertexCorner* corners, KeptFaces& kept);

#ifdef MODE13_RANGECHECK
// The range check of the sanitizer build: faces first .. last - 1 of
// object name vertices it holds, and it holds a screen point for each.
void check_faces(const MeshObject& object, size_t first, size_t last);
#endif

}  // namespace mode13
