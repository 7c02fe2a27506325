#include "render/vertex_pass.h"

#include "math/truncate.h"
#include "render/vector_form.h"
#include "render/vertex_pass_forms.h"

namespace mode13 {

namespace {

// A projected value plus the centre, kept as its low 16 bits. The sum wraps
// instead of overflowing for values near the ends of int32 (INT32_MIN stands
// for every projection that is not a finite 32-bit number).
int16_t screen_coordinate(int32_t projected, int32_t centre) {
    return static_cast<int16_t>(static_cast<uint32_t>(projected) + static_cast<uint32_t>(centre));
}

}  // namespace

void project_scalar(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x, int32_t focal_y,
                    ScreenPoint* points, VertexCorner* corners) {
    const float* const m = matrix.m;
    const double fx = focal_x;
    const double fy = focal_y;
    // Products and sums in double, left to right as written, each
    // coordinate rounded to float once.
    for (size_t i = 0; i < count; ++i) {
        const double x = vertices[i].x;
        const double y = vertices[i].y;
        const double z = vertices[i].z;
        const float cx = static_cast<float>(((m[0] * x + m[1] * y) + m[2] * z) + m[9]);
        const float cy = static_cast<float>(((m[3] * x + m[4] * y) + m[5] * z) + m[10]);
        const float cz = static_cast<float>(((m[6] * x + m[7] * y) + m[8] * z) + m[11]);
        // Z at or behind the camera gives an infinity, a not-a-number or a
        // mirrored point; the near test drops every face that uses it.
        points[i].x = screen_coordinate(truncate_to_int32(fx * cx / cz), centre_column);
        points[i].y = screen_coordinate(truncate_to_int32(fy * cy / cz), centre_row);
        corners[i] = VertexCorner{points[i], cz};
    }
}


void project_vertices(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x, int32_t focal_y,
                      ScreenPoint* points, VertexCorner* corners) {
    static_assert(sizeof(Vertex) == 3 * sizeof(float) && sizeof(ScreenPoint) == 4 && sizeof(VertexCorner) == 8);
    const VectorForm form = vector_form();
    if constexpr (x86_forms_built) {
        if (form == VectorForm::avx2) {
            return project_avx2(vertices, count, matrix, focal_x, focal_y, points, corners);
        }
        if (form == VectorForm::sse2) {
            return project_sse2(vertices, count, matrix, focal_x, focal_y, points, corners);
        }
    }
    if constexpr (simd128_form_built) {
        if (form == VectorForm::simd128) {
            return project_simd128(vertices, count, matrix, focal_x, focal_y, points, corners);
        }
    }
    project_scalar(vertices, count, matrix, focal_x, focal_y, points, corners);
}

void project_vertices_one_by_one(const Vertex* vertices, size_t count, const Matrix& matrix, int32_t focal_x,
                                 int32_t focal_y, ScreenPoint* points, VertexCorner* corners) {
    project_scalar(vertices, count, matrix, focal_x, focal_y, points, corners);
}

}  // namespace mode13
