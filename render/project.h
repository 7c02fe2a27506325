// Projection and culling: an object's vertices through the combined matrix
// onto the screen, its faces dropped by winding and near depth, the rest
// handed to the triangle filler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/mesh.h"
#include "math/matrix.h"

namespace mode13 {

// Draws object through matrix (the object's frame matrix followed by the
// camera). Rewrites the object's screen points; draws each face that runs
// counter-clockwise on the screen and has every corner at depth 50 or more,
// mapping the picture's lower-left half onto it: first corner at picture
// (0, 0), second at (0, 199), third at (319, 199).
void draw_mesh_object(MeshObject& object, const Matrix& matrix);

// One object of a frame and the matrix it is drawn through.
struct DrawItem {
    MeshObject* object;
    Matrix matrix;
};

// Draws the objects in order (each object at most once), with the bytes
// draw_mesh_object on each in turn gives. A frame of at least
// parallel_face_count faces is drawn on threads_for_frame() threads (the
// count set, or the default's choice, which is then told the frame's time):
// the vertex pass in slices of the vertices, then the faces in slices of
// the faces, one of two ways (share_frames_by): each slice draws its faces
// into a target of its own, which are then put over the frame by depth in
// bands of rows; or each slice keeps the faces that pass its tests, and
// each band of rows draws every one that reaches it, in order.
void draw_mesh_objects(std::span<const DrawItem> items);

// The way a shared frame's faces are drawn: chosen frame by frame from the
// frame before (many faces for the pixels they cover: targets; few: bands),
// or always the one given (for the tests and the benchmarks).
enum class ShareBy { chosen, bands, targets };
extern ShareBy share_frames_by;

// Whether a phase of face slices that took phase_ns on threads threads,
// the slices slice_ns each, kept its threads about equally busy: the
// threads' time it held at most 1.25 times the slices' own (1.2 with more
// slices than threads). Drawn by targets, a frame after an even phase takes
// one target for each thread, after an uneven one up to three, so that a
// thread that waits for its core holds up less of the frame.
bool slice_times_even(int64_t phase_ns, int threads, std::span<const int64_t> slice_ns);

// Below this many faces a frame is drawn on one thread: handing the work
// over and back costs more than sharing it saves (measured with the
// benchmarks; see docs/performance.md).
extern size_t parallel_face_count;

}  // namespace mode13
