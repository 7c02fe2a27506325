#include "render/project.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "render/face_pass.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/render_threads.h"
#include "render/share_frame.h"
#include "render/vertex_pass.h"

namespace mode13 {

size_t parallel_face_count = 1000;

namespace {

// Screen point and camera-space depth of each vertex being drawn, index for
// index with the vertices of the objects one after another. Kept between
// calls so that drawing allocates only when a frame is larger than any
// before it.
std::vector<VertexCorner> vertex_corners;

// Faces are tested in blocks of face_block: the faces of a block that pass
// are gathered, then filled.

void draw_on_one_thread(MeshObject& object, const Matrix& matrix) {
    const size_t vertex_count = object.vertices.size();
    if (vertex_corners.size() < vertex_count) {
        vertex_corners.resize(vertex_count);
    }
    const VertexCorner* const corners = vertex_corners.data();
    // Vertex pass: every vertex once, however many faces share it.
    project_vertices(object.vertices.data(), vertex_count, matrix, focal_x, focal_y, object.screen_points.data(),
                     vertex_corners.data());
    // Face pass, in face order.
    const size_t face_count = object.faces.size();
    const DrawTarget frame = frame_target();
    KeptFaces kept;
    for (size_t first = 0; first < face_count; first += face_block) {
        const size_t count = std::min(face_count - first, face_block);
#ifdef MODE13_RANGECHECK
        check_faces(object, first, first + count);
#endif
        fill_kept_faces(kept, test_faces(object.faces.data() + first, count, corners, kept), frame);
    }
}

}  // namespace

void draw_mesh_objects(std::span<const DrawItem> items) {
    size_t faces = 0;
    for (const DrawItem& item : items) {
        faces += item.object->faces.size();
    }

    const auto draw_on_one = [&] {
        for (const DrawItem& item : items) {
            draw_on_one_thread(*item.object, item.matrix);
        }
    };
    if (faces == 0 || faces < parallel_face_count) {
        draw_on_one();
        return;
    }
    // A frame large enough to share: drawn on the count set, or for the
    // default on the count chosen from the times of the frames before,
    // which this frame's time then goes to.
    const int threads = threads_for_frame();
    const bool timed = render_threads_chosen();
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    if (threads <= 1) {
        draw_on_one();
    } else {
        draw_shared_frame(items, threads, vertex_corners);
    }
    if (timed) {
        const auto took = std::chrono::steady_clock::now() - start;
        shared_frame_drawn(threads, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
                           static_cast<int64_t>(faces));
    }
}

void draw_mesh_object(MeshObject& object, const Matrix& matrix) {
    const DrawItem item{&object, matrix};
    draw_mesh_objects(std::span<const DrawItem>(&item, 1));
}

}  // namespace mode13
