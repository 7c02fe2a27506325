// A frame shared between threads: the vertex pass in slices of the
// vertices, then the faces in slices of the faces, one of two ways chosen
// frame by frame: each slice draws its faces into a target of its own,
// which are then put over the frame by depth in bands of rows; or each
// slice keeps the faces that pass its tests, and each band of rows draws
// every one that reaches it, in order. Either way the frame gets the bytes
// of drawing every face into it in order on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "assets/mesh.h"
#include "math/matrix.h"
#include "render/fill.h"
#include "render/vertex_pass.h"

namespace mode13 {

// One object of a frame and the matrix it is drawn through.
struct DrawItem {
    MeshObject* object;
    Matrix matrix;
};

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

// How a frame is shared: by targets or by bands, and in how many slices
// of its faces.
struct FrameWay {
    bool by_targets;
    int face_slices;
};

// What the frame before measured for the choice of the next one's way:
// how many targets its kept faces outweigh (kept_faces_in_targets), and
// whether its slices, drawn by targets, kept their threads about equally
// busy (slice_times_even).
struct WayMeasures {
    double targets_for_kept = 0;
    bool slices_even = false;
    bool none_yet = false;  // no shared frame has been drawn to measure
};

// The way a frame of faces faces is shared on threads threads (2 or
// more): the one asked for, or for ShareBy::chosen targets when the frame
// before's kept faces outweighed a target for each thread (or for each
// 256 faces, where that is fewer), else bands. With nothing measured yet,
// the way that needs less memory: bands keep every face that passes
// (kept_face_bytes a face), targets a screen's
// colours and depths for each thread beside the first. By targets, one slice a
// target: at least one for each thread (or each 256 faces), more as far
// as the kept faces outweigh them, up to one for each thread after even
// slices and three after uneven ones, and never more than a slice for
// each 256 faces or 64 in all. By bands, a few slices for each thread.
FrameWay choose_frame_way(ShareBy asked, size_t faces, int threads, const WayMeasures& before);

// How many targets of pixels_per_target pixels each the kept faces of a
// frame outweigh: each kept face drawn by bands is written and read again
// (28 bytes, some twice), each pixel of a target put over the frame costs
// 5 bytes and their passing between the cores' caches; the weight, 12
// pixels to a face, is measured (see docs/performance.md).
double kept_faces_in_targets(size_t kept, double pixels_per_target);

// The memory the bands keep for each face tested: a block of kept faces for
// each block tested.
constexpr size_t kept_face_bytes = sizeof(KeptFaces) / face_block;

// Where from holds a depth of least or more that is nearer than into's, on
// pixels first .. first + count - 1 (an index into the screen), from's
// colour and depth are put in into. Drawing faces into a target of their
// own and then putting it over the frame so gives the frame the bytes of
// drawing them into it: each pixel ends with the nearest depth drawn at it
// and the colour of the first face that drew that depth, provided every
// face drawn into from comes after the faces drawn into into, and from's
// depths are below least wherever these faces drew nothing (least at or
// below every depth they are drawn with).
void put_nearer(DrawTarget into, DrawTarget from, float least, int32_t first, int32_t count);

// Draws items as one frame on threads threads (2 or more), each item's
// vertex corners to corners (grown as needed, index for index with the
// items' vertices one after another), with the bytes drawing each item on
// one thread in turn gives; and measures the frame for the next one's way.
void draw_shared_frame(std::span<const DrawItem> items, int threads, std::vector<VertexCorner>& corners);

}  // namespace mode13
