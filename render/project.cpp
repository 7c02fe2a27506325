#include "render/project.h"

#include <algorithm>
#include <vector>

#include "math/screen.h"
#include "render/face_pass.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/vertex_pass.h"

#ifdef MODE13_RANGECHECK
#include <cstdio>
#include <cstdlib>
#endif

namespace mode13 {

namespace {

// Camera-space depth of each vertex of the object being drawn, index for
// index with its vertices. Kept between calls so that drawing allocates only
// when an object is larger than any before it.
std::vector<float> vertex_depths;

// Faces are tested in blocks: the faces of a block that pass are gathered,
// then filled.
constexpr size_t face_block = 64;

#ifdef MODE13_RANGECHECK
void check_faces(const MeshObject& object, size_t first, size_t last) {
    const size_t n = object.vertices.size();
    for (size_t f = first; f < last; ++f) {
        const Face& face = object.faces[f];
        if (face.a < 0 || static_cast<size_t>(face.a) >= n || face.b < 0 || static_cast<size_t>(face.b) >= n ||
            face.c < 0 || static_cast<size_t>(face.c) >= n || object.screen_points.size() < n) {
            std::fprintf(stderr, "draw_mesh_object: %s face (%d, %d, %d) of %zu vertices\n", object.name, face.a,
                         face.b, face.c, n);
            std::abort();
        }
    }
}
#endif

inline void fill_kept_face(const KeptFace& face, int32_t first_row, int32_t last_row) {
    fill_face_rows(face.a, face.b, face.c, face.d, first_row, last_row);
}

}  // namespace

void draw_mesh_object(MeshObject& object, const Matrix& matrix) {
    const size_t vertex_count = object.vertices.size();
    if (vertex_depths.size() < vertex_count) {
        vertex_depths.resize(vertex_count);
    }
    const float* const depths = vertex_depths.data();
    // Vertex pass: every vertex once, however many faces share it.
    project_vertices(object.vertices.data(), vertex_count, matrix, focal_x, focal_y, object.screen_points.data(),
                     vertex_depths.data());
    // Face pass, in face order.
    const ScreenPoint* const points = object.screen_points.data();
    const size_t face_count = object.faces.size();
    KeptFace kept[face_block];
    RowSpan rows[face_block];
    for (size_t first = 0; first < face_count; first += face_block) {
        const size_t count = std::min(face_count - first, face_block);
#ifdef MODE13_RANGECHECK
        check_faces(object, first, first + count);
#endif
        const size_t n = test_faces(object.faces.data() + first, count, points, depths, kept, rows);
        for (size_t i = 0; i < n; ++i) {
            fill_kept_face(kept[i], rows[i].first, rows[i].last);
        }
    }
}

}  // namespace mode13
