#include "tests/oracle/oracle.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "math/angle.h"

namespace mode13::oracle {

namespace {

constexpr int32_t width = 320;
constexpr int32_t height = 200;
// A slot of the edge table whose column is this holds no crossing.
constexpr int32_t empty_slot = 9999;

// A row's two crossings: the first slot (x1, u1, v1) and the second (x2, u2,
// v2), each a screen column and the picture column and row there.
struct EdgeRow {
    int32_t x1, x2, u1, v1, u2, v2;
};

// Walks the edge from p to q: each row below its upper end down to its lower
// end gets the crossing there, in its first slot while that is empty, else
// in its second. The column starts one step on from the upper end, the
// picture coordinates at the upper end's own; every visited row adds a step
// to all three, and only rows on the screen are stored.
void walk_edge(EdgeRow (&table)[height], const RasterCorner& p, const RasterCorner& q) {
    if (p.y == q.y) {
        return;
    }
    const RasterCorner& s = p.y < q.y ? p : q;
    const RasterCorner& e = p.y < q.y ? q : p;
    const int32_t dy = e.y - s.y;
    const int32_t x_step = (e.x - s.x) * 256 / dy;
    const int32_t u_step = (e.u - s.u) * 256 / dy;
    const int32_t v_step = (e.v - s.v) * 256 / dy;
    int32_t x = s.x * 256 + x_step;
    int32_t u = s.u * 256;
    int32_t v = s.v * 256;
    for (int32_t r = s.y + 1; r <= e.y; ++r) {
        if (r >= 0 && r < height) {
            EdgeRow& row = table[r];
            if (row.x1 == empty_slot) {
                row.x1 = x >> 8;
                row.u1 = u >> 8;
                row.v1 = v >> 8;
            } else {
                row.x2 = x >> 8;
                row.u2 = u >> 8;
                row.v2 = v >> 8;
            }
        }
        x += x_step;
        u += u_step;
        v += v_step;
    }
}

// Truncation toward zero; a value that is not a number or does not fit in
// 32 bits gives INT32_MIN, as the renderer chose.
int32_t truncate(double value) {
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<int32_t>(value);
    }
    return INT32_MIN;
}

}  // namespace

void fill_triangle(Canvas& canvas, const RasterCorner corners[3], float face_depth) {
    const int32_t top = std::max(std::min({corners[0].y, corners[1].y, corners[2].y}), 0);
    const int32_t end = std::min(std::max({corners[0].y, corners[1].y, corners[2].y}) + 1, height);

    EdgeRow table[height] = {};
    for (EdgeRow& row : table) {
        row.x1 = empty_slot;
        row.x2 = empty_slot;
    }
    walk_edge(table, corners[0], corners[1]);
    walk_edge(table, corners[1], corners[2]);
    walk_edge(table, corners[2], corners[0]);

    const float d = static_cast<float>(static_cast<double>(canvas.depth_bias) + static_cast<double>(face_depth));
    for (int32_t r = top; r < end; ++r) {
        EdgeRow& row = table[r];
        if (row.x1 == empty_slot) {
            continue;
        }
        if (row.x2 == empty_slot) {
            row.x2 = row.x1;  // one crossing: a span of one column, which draws nothing
        }
        int32_t xl = row.x1, ul = row.u1, vl = row.v1;
        int32_t xr = row.x2, ur = row.u2, vr = row.v2;
        if (xl > xr) {
            std::swap(xl, xr);
            std::swap(ul, ur);
            std::swap(vl, vr);
        }
        const int32_t w = xr - xl + 1;
        const int32_t du = (ur - ul + 1) * 256 / w;
        const int32_t dv = (vr - vl + 1) * 256 / w;
        // 64 bits: cutting a span that starts far left of the screen can
        // take the picture coordinates past 32 bits.
        int64_t u = int64_t{ul} * 256;
        int64_t v = int64_t{vl} * 256;
        if (xl < 0) {
            u -= int64_t{du} * xl;
            v -= int64_t{dv} * xl;
            xl = 0;
        }
        if (xr > width - 1) {
            xr = width - 1;
        }
        for (int32_t x = xl; x < xr; ++x) {
            const size_t i = static_cast<size_t>(r * width + x);
            if (canvas.depth[i] < d) {
                canvas.frame[i] = canvas.picture[static_cast<size_t>((v >> 8) * width + (u >> 8))];
                canvas.depth[i] = d;
            }
            u += du;
            v += dv;
        }
    }
}

void draw_mesh_object(Canvas& canvas, MeshObject& object, const Matrix& matrix) {
    const float* const m = matrix.m;
    const int32_t focal = 159;  // the projection scale the angle table gives
    std::vector<float> vertex_depths(object.vertices.size());
    for (size_t i = 0; i < object.vertices.size(); ++i) {
        const double x = object.vertices[i].x;
        const double y = object.vertices[i].y;
        const double z = object.vertices[i].z;
        const float cx = static_cast<float>(((m[0] * x + m[1] * y) + m[2] * z) + m[9]);
        const float cy = static_cast<float>(((m[3] * x + m[4] * y) + m[5] * z) + m[10]);
        const float cz = static_cast<float>(((m[6] * x + m[7] * y) + m[8] * z) + m[11]);
        vertex_depths[i] = cz;
        const int32_t column = truncate(focal * static_cast<double>(cx) / cz);
        const int32_t row = truncate(focal * static_cast<double>(cy) / cz);
        // The low 16 bits of the sum, which wraps instead of overflowing.
        object.screen_points[i].x = static_cast<int16_t>(static_cast<uint32_t>(column) + 160u);
        object.screen_points[i].y = static_cast<int16_t>(static_cast<uint32_t>(row) + 100u);
    }
    for (const Face& face : object.faces) {
        const ScreenPoint a = object.screen_points[static_cast<size_t>(face.a)];
        const ScreenPoint b = object.screen_points[static_cast<size_t>(face.b)];
        const ScreenPoint c = object.screen_points[static_cast<size_t>(face.c)];
        // Clockwise on the screen turns away from the viewer. The products
        // in 64 bits, since corners far apart overflow 32.
        const int64_t p = int64_t{b.x - a.x} * (c.y - a.y);
        const int64_t q = int64_t{c.x - a.x} * (b.y - a.y);
        if (p > q) {
            continue;
        }
        const float da = vertex_depths[static_cast<size_t>(face.a)];
        const float db = vertex_depths[static_cast<size_t>(face.b)];
        const float dc = vertex_depths[static_cast<size_t>(face.c)];
        if (!(da >= 50.0f) || !(db >= 50.0f) || !(dc >= 50.0f)) {  // not a number drops it too
            continue;
        }
        const float sum = static_cast<float>((static_cast<double>(da) + db) + dc);
        const float face_depth = static_cast<float>(1.0 / (static_cast<double>(sum) / 3.0));
        const RasterCorner corners[3] = {{a.x, a.y, 0, 0}, {b.x, b.y, 0, 199}, {c.x, c.y, 319, 199}};
        fill_triangle(canvas, corners, face_depth);
    }
}

void advance_depth_bias(Canvas& canvas) {
    canvas.depth_bias += 1;
    if (canvas.depth_bias == 256) {
        canvas.depth_bias = 0;
        std::fill(canvas.depth.begin(), canvas.depth.end(), 0.0f);
    }
}

void draw_scene(Canvas& canvas, int32_t distance, int32_t pitch, int32_t yaw, int32_t roll, int32_t frame,
                MeshObject* scene) {
    std::copy(canvas.picture.begin(), canvas.picture.begin() + width * height, canvas.frame.begin());
    Matrix camera;
    matrix_identity(camera);
    matrix_rotate_z(camera, static_cast<int16_t>(degrees_to_units(roll)));
    matrix_rotate_x(camera, static_cast<int16_t>(degrees_to_units(pitch)));
    matrix_rotate_y(camera, static_cast<int16_t>(degrees_to_units(yaw)));
    matrix_translate(camera, 0.0f, 0.0f, static_cast<float>(distance));
    for (MeshObject* object = scene; object != nullptr; object = object->next.get()) {
        if (object->faces.empty() || frame < 0 || static_cast<size_t>(frame) >= object->matrices.size()) {
            continue;
        }
        Matrix combined;
        matrix_concatenate(object->matrices[static_cast<size_t>(frame)], camera, combined);
        draw_mesh_object(canvas, *object, combined);
    }
}

}  // namespace mode13::oracle
