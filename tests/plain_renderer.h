// The renderer written plainly from its rules, without any of the work the
// renderer proper saves: the tests hold the renderer against it and the
// benchmarks time it beside the renderer. It draws into the same frame,
// depth buffer and picture as the renderer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "assets/mesh.h"
#include "assets/pcx.h"
#include "math/angle.h"
#include "math/matrix.h"
#include "render/fill.h"
#include "render/render_state.h"

namespace mode13::test {

// The plain filler, without the optimisations: the whole table reset,
// every row of every edge walked by running sums, the one-crossing row
// widened to a single column. The filler proper works out only the rows that reach the screen,
// each straight from its edges; on any sequence of triangles both must
// write the same bytes.
struct PlainFiller {
    int32_t table[200][6];  // x1, x2, u1, v1, u2, v2

    PlainFiller() {
        for (auto& row : table) {
            for (int32_t& e : row) {
                e = 0;
            }
        }
    }

    void fill(const RasterCorner* c, float face_depth) {
        const int32_t top = std::max(std::min({c[0].y, c[1].y, c[2].y}), 0);
        const int32_t end = std::min(std::max({c[0].y, c[1].y, c[2].y}) + 1, 200);
        for (auto& row : table) {
            row[0] = row[1] = 9999;
        }
        const int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        for (const auto& pair : pairs) {
            const RasterCorner& p = c[pair[0]];
            const RasterCorner& q = c[pair[1]];
            if (p.y == q.y) {
                continue;
            }
            const RasterCorner& s = p.y < q.y ? p : q;
            const RasterCorner& e = p.y < q.y ? q : p;
            const int32_t dy = e.y - s.y;
            const int32_t xs = (e.x - s.x) * 256 / dy, us = (e.u - s.u) * 256 / dy, vs = (e.v - s.v) * 256 / dy;
            int32_t x = s.x * 256 + xs, u = s.u * 256, v = s.v * 256;
            for (int32_t r = s.y + 1; r <= e.y; ++r) {
                if (r >= 0 && r <= 199) {
                    const int slot = table[r][0] == 9999 ? 0 : 1;
                    table[r][slot] = x >> 8;
                    table[r][2 + 2 * slot] = u >> 8;
                    table[r][3 + 2 * slot] = v >> 8;
                }
                x += xs;
                u += us;
                v += vs;
            }
        }
        const float d = static_cast<float>(depth_bias + double{face_depth});
        for (int32_t r = top; r < end; ++r) {
            int32_t* row = table[r];
            if (row[0] == 9999) {
                continue;
            }
            if (row[1] == 9999) {
                row[1] = row[0];
            }
            int32_t xl = row[0], ul = row[2], vl = row[3], xr = row[1], ur = row[4], vr = row[5];
            if (xl > xr) {
                std::swap(xl, xr);
                std::swap(ul, ur);
                std::swap(vl, vr);
            }
            const int32_t w = xr - xl + 1;
            const int32_t du = (ur - ul + 1) * 256 / w, dv = (vr - vl + 1) * 256 / w;
            int64_t u = ul * 256, v = vl * 256;
            if (xl < 0) {
                u -= int64_t{du} * xl;
                v -= int64_t{dv} * xl;
                xl = 0;
            }
            if (xr > 319) {
                xr = 319;
            }
            for (int32_t x = xl; x < xr; ++x) {
                const int i = r * 320 + x;
                if (depth_buffer[i] < d) {
                    frame_buffer[i] = picture_pixels[(v >> 8) * 320 + (u >> 8)];
                    depth_buffer[i] = d;
                }
                u += du;
                v += dv;
            }
        }
    }
};


// Plain projection and culling, without the optimisations: each vertex through the
// matrix in double, rounded to float, divided by its depth; each face in
// order tested for its turn and its depth, then filled.
inline void plain_draw_mesh_object(MeshObject& object, const Matrix& matrix, PlainFiller& filler) {
    const float* m = matrix.m;
    auto truncate = [](double value) {
        if (value > -2147483649.0 && value < 2147483648.0) {
            return static_cast<int32_t>(value);
        }
        return std::numeric_limits<int32_t>::min();
    };
    std::vector<float> depth(object.vertices.size());
    for (size_t i = 0; i < object.vertices.size(); ++i) {
        const double x = object.vertices[i].x, y = object.vertices[i].y, z = object.vertices[i].z;
        const float cx = static_cast<float>(((double{m[0]} * x + double{m[1]} * y) + double{m[2]} * z) + m[9]);
        const float cy = static_cast<float>(((double{m[3]} * x + double{m[4]} * y) + double{m[5]} * z) + m[10]);
        const float cz = static_cast<float>(((double{m[6]} * x + double{m[7]} * y) + double{m[8]} * z) + m[11]);
        depth[i] = cz;
        const int32_t sx = truncate(159.0 * double{cx} / double{cz});
        const int32_t sy = truncate(159.0 * double{cy} / double{cz});
        object.screen_points[i].x = static_cast<int16_t>(static_cast<uint32_t>(sx) + 160u);
        object.screen_points[i].y = static_cast<int16_t>(static_cast<uint32_t>(sy) + 100u);
    }
    for (const Face& f : object.faces) {
        const ScreenPoint a = object.screen_points[f.a], b = object.screen_points[f.b],
                          c = object.screen_points[f.c];
        const int64_t p = int64_t{b.x - a.x} * (c.y - a.y);
        const int64_t q = int64_t{c.x - a.x} * (b.y - a.y);
        if (p > q) {
            continue;
        }
        const float da = depth[f.a], db = depth[f.b], dc = depth[f.c];
        if (!(da >= 50.0f && db >= 50.0f && dc >= 50.0f)) {
            continue;
        }
        const float s = static_cast<float>((double{da} + double{db}) + double{dc});
        const float face_depth = static_cast<float>(1.0 / (double{s} / 3.0));
        const RasterCorner corners[3] = {{a.x, a.y, 0, 0}, {b.x, b.y, 0, 199}, {c.x, c.y, 319, 199}};
        filler.fill(corners, face_depth);
    }
}

// A frame of the scene through the camera of the given angles in degrees:
// the background, then each object with faces and a matrix for frame, as
// the renderer's scene pass builds them, drawn by the plain projection.
inline void plain_draw_scene(int32_t distance, int32_t pitch, int32_t yaw, int32_t roll, int32_t frame,
                             MeshObject* scene, PlainFiller& filler) {
    prepare_frame();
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
        plain_draw_mesh_object(*object, combined, filler);
    }
}

}  // namespace mode13::test
