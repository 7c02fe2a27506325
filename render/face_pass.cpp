#include "render/face_pass.h"

#include <algorithm>

#include "math/screen.h"
#include "render/face_pass_forms.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/vector_form.h"

#ifdef MODE13_RANGECHECK
#include <cstdio>
#include <cstdlib>
#endif

namespace mode13 {

namespace {

// One face. Every test alone drops the face, so they are all worked out
// and joined without a branch: which faces pass follows no pattern a
// processor could learn, and a wrong guess costs more than the tests. Slot
// n of kept is written whatever the outcome; the result says whether it
// counts.
inline bool test_face(VertexCorner a, VertexCorner b, VertexCorner c, KeptFaces& kept, size_t n) {
    const int32_t ax = a.point.x, ay = a.point.y, bx = b.point.x, by = b.point.y, cx = c.point.x, cy = c.point.y;
    const int32_t y_min = std::min(std::min(ay, by), cy);
    const int32_t y_max = std::max(std::max(ay, by), cy);
    const int32_t x_min = std::min(std::min(ax, bx), cx);
    const int32_t x_max = std::max(std::max(ax, bx), cx);
    kept.first[n] = std::max(y_min + 1, 0);
    kept.last[n] = std::min(y_max, last_row);
    const bool on_screen =
        (kept.first[n] <= kept.last[n]) & (x_max > 0) & (x_min < column_limit) & (x_min != x_max);
    // Winding: clockwise on the screen (columns right, rows down) turns its
    // back to the viewer. 64-bit products, since points tens of thousands
    // of pixels apart would overflow 32 bits.
    const int64_t p = int64_t{bx - ax} * (cy - ay);
    const int64_t q = int64_t{cx - ax} * (by - ay);
    // Near test; written so that a depth that is not a number fails too.
    const bool near_enough = (a.depth >= near_limit) & (b.depth >= near_limit) & (c.depth >= near_limit);
    const float sum = static_cast<float>((static_cast<double>(a.depth) + b.depth) + c.depth);
    const bool one_row = y_max - y_min == 1;
    kept.run[n] = one_row ? one_row_run(a.point, b.point, c.point) : 0;
    kept.a[n] = a.point;
    kept.b[n] = b.point;
    kept.c[n] = c.point;
    kept.d[n] = biased_depth(face_depth_of_sum(sum));
    return on_screen & (p <= q) & near_enough & (!one_row | (kept.run[n] != 0));
}

}  // namespace

size_t test_faces_scalar(const Face* faces, size_t count, const VertexCorner* corners, KeptFaces& kept,
                         size_t n) {
    for (size_t f = 0; f < count; ++f) {
        const Face& face = faces[f];
        n += test_face(corners[face.a], corners[face.b], corners[face.c], kept, n);
    }
    return n;
}


size_t test_faces(const Face* faces, size_t count, const VertexCorner* corners, KeptFaces& kept) {
    if constexpr (x86_forms_built) {
        if (vector_form() == VectorForm::avx2) {
            return test_faces_avx2(faces, count, corners, kept);
        }
    }
    if constexpr (simd128_form_built) {
        if (vector_form() == VectorForm::simd128) {
            return test_faces_simd128(faces, count, corners, kept);
        }
    }
    return test_faces_scalar(faces, count, corners, kept, 0);
}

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

}  // namespace mode13
