// What the face tests' forms share (face_pass.cpp, face_pass_avx2.cpp,
// face_pass_simd128.cpp): the one-at-a-time form, which each wide form
// finishes a block with, and the wide forms themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/mesh.h"
#include "math/screen.h"
#include "render/face_pass.h"
#include "render/fill.h"
#include "render/vector_form.h"
#include "render/vertex_pass.h"

namespace mode13 {

inline constexpr int32_t last_row = screen_height - 1;  // 199

// test_faces one face at a time, the faces that pass written to kept from
// slot n on; gives n and the faces that passed.
size_t test_faces_scalar(const Face* faces, size_t count, const VertexCorner* corners, KeptFaces& kept,
                         size_t n);

// test_faces eight faces a step in AVX2, four in WebAssembly's simd128.
MODE13_AVX2_FORM size_t test_faces_avx2(const Face* faces, size_t count, const VertexCorner* corners,
                                        KeptFaces& kept);
size_t test_faces_simd128(const Face* faces, size_t count, const VertexCorner* corners, KeptFaces& kept);

}  // namespace mode13
