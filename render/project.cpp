#include "render/project.h"

#include <vector>

#include "math/screen.h"
#include "math/truncate.h"
#include "render/fill.h"
#include "render/render_state.h"

#ifdef MODE13_RANGECHECK
#include <cstdio>
#include <cstdlib>
#endif

namespace mode13 {

namespace {

// Camera-space depth of each vertex of the object being drawn, index for
// index with its vertices. Kept between calls so that drawing allocates only
// when an object is larger than any before it.
std::vector<float> project_vertex_depths;

// The picture corners every face shows.
constexpr int32_t picture_last_column = screen_width - 1;   // 319
constexpr int32_t picture_last_row = screen_height - 1;     // 199

// A projected value plus the centre, kept as its low 16 bits. The sum wraps
// instead of overflowing for values near the ends of int32 (INT32_MIN stands
// for every projection that is not a finite 32-bit number).
int16_t screen_coordinate(int32_t projected, int32_t centre) {
    return static_cast<int16_t>(static_cast<uint32_t>(projected) + static_cast<uint32_t>(centre));
}

}  // namespace

void draw_mesh_object(MeshObject& object, const Matrix& matrix) {
    const float* const m = matrix.m;
    const size_t vertex_count = object.vertices.size();
    project_vertex_depths.resize(vertex_count);
    float* const depths = project_vertex_depths.data();
    const double fx = focal_x;
    const double fy = focal_y;

    // Vertex pass: every vertex once, however many faces share it. Products
    // and sums in double, left to right as written, each coordinate rounded
    // to float once.
    for (size_t i = 0; i < vertex_count; ++i) {
        const double x = object.vertices[i].x;
        const double y = object.vertices[i].y;
        const double z = object.vertices[i].z;
        const float cx = static_cast<float>(((m[0] * x + m[1] * y) + m[2] * z) + m[9]);
        const float cy = static_cast<float>(((m[3] * x + m[4] * y) + m[5] * z) + m[10]);
        const float cz = static_cast<float>(((m[6] * x + m[7] * y) + m[8] * z) + m[11]);
        depths[i] = cz;
        // Z at or behind the camera gives an infinity, a not-a-number or a
        // mirrored point; the near test drops every face that uses it.
        ScreenPoint& point = object.screen_points[i];
        point.x = screen_coordinate(truncate_to_int32(fx * cx / cz), centre_column);
        point.y = screen_coordinate(truncate_to_int32(fy * cy / cz), centre_row);
    }

    // Face pass, in face order.
    for (const Face& face : object.faces) {
#ifdef MODE13_RANGECHECK
        if (face.a < 0 || static_cast<size_t>(face.a) >= vertex_count || face.b < 0 ||
            static_cast<size_t>(face.b) >= vertex_count || face.c < 0 ||
            static_cast<size_t>(face.c) >= vertex_count) {
            std::fprintf(stderr, "draw_mesh_object: %s face (%d, %d, %d) of %zu vertices\n", object.name,
                         face.a, face.b, face.c, vertex_count);
            std::abort();
        }
#endif
        const ScreenPoint a = object.screen_points[face.a];
        const ScreenPoint b = object.screen_points[face.b];
        const ScreenPoint c = object.screen_points[face.c];

        // Winding: clockwise on the screen (columns right, rows down) turns
        // its back to the viewer. 64-bit products, since points tens of
        // thousands of pixels apart would overflow 32 bits.
        const int64_t p = int64_t{b.x - a.x} * (c.y - a.y);
        const int64_t q = int64_t{c.x - a.x} * (b.y - a.y);
        if (p > q) {
            continue;
        }

        // Near test; written so that a depth that is not a number fails too.
        const float da = depths[face.a];
        const float db = depths[face.b];
        const float dc = depths[face.c];
        if (!(da >= near_limit) || !(db >= near_limit) || !(dc >= near_limit)) {
            continue;
        }

        // One depth for the face: the reciprocal of its corners' mean depth,
        // so nearer is larger (at most 1/50).
        const float sum = static_cast<float>((static_cast<double>(da) + db) + dc);
        const float face_depth = static_cast<float>(1.0 / (static_cast<double>(sum) / 3.0));

        corners[0] = RasterCorner{a.x, a.y, 0, 0};
        corners[1] = RasterCorner{b.x, b.y, 0, picture_last_row};
        corners[2] = RasterCorner{c.x, c.y, picture_last_column, picture_last_row};
        fill_triangle(face_depth);
    }
}

}  // namespace mode13
