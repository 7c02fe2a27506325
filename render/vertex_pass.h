// The vertex pass: vertices through the combined matrix to camera depth and
// a point on the screen. Several vertices go at once where the processor
// can (see vector_form.h); every lane does the very operations of the
// one-at-a-time form, so the results are the same bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/mesh.h"
#include "math/matrix.h"

namespace mode13 {

// Centre of the projection on the screen.
constexpr int32_t centre_column = 160;
constexpr int32_t centre_row = 100;

// A vertex as the face tests read it: its screen point and its camera depth
// side by side, so that one load fetches both.
struct VertexCorner {
    ScreenPoint point;
    float depth;
};

// For each of count vertices: camera X, Y and Z as
//   float(((m0 x + m1 y) + m2 z) + m9)   (and m3.. m10, m6.. m11)
// with products and sums in double; points[i] the low 16 bits of
// truncate_to_int32(focal_x * X / Z) + 160 and of
// truncate_to_int32(focal_y * Y / Z) + 100, divided in double; corners[i]
// that point and the depth Z.
void project_vertices(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x,
                      int32_t focal_y, ScreenPoint* points, VertexCorner* corners);

// The same one vertex at a time, as written above: what the tests compare
// the wide forms against.
void project_vertices_one_by_one(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x,
                                 int32_t focal_y, ScreenPoint* points, VertexCorner* corners);

}  // namespace mode13
