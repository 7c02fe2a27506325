// What the vertex pass's forms share (vertex_pass.cpp, vertex_pass_sse2.cpp,
// vertex_pass_avx2.cpp, vertex_pass_simd128.cpp): the one-at-a-time form,
// which each wide form finishes with, and the wide forms themselves, each
// computing what project_vertices says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/vector_form.h"
#include "render/vertex_pass.h"

namespace mode13 {

void project_scalar(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x,
                    int32_t focal_y, ScreenPoint* points, VertexCorner* corners);
void project_sse2(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x,
                  int32_t focal_y, ScreenPoint* points, VertexCorner* corners);
MODE13_AVX2_FORM void project_avx2(const Vertex* vertices, size_t count, const Matrix& matrix,
                                   int32_t focal_x, int32_t focal_y, ScreenPoint* points,
                                   VertexCorner* corners);
void project_simd128(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x,
                     int32_t focal_y, ScreenPoint* points, VertexCorner* corners);

}  // namespace mode13
