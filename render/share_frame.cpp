#include "render/share_frame.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "math/screen.h"
#include "render/face_pass.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/render_threads.h"
#include "render/share_frame_forms.h"
#include "render/vector_form.h"
#include "render/vertex_pass.h"

namespace mode13 {

ShareBy share_frames_by = ShareBy::chosen;

bool slice_times_even(int64_t phase_ns, int threads, std::span<const int64_t> slice_ns) {
    int64_t busy = 0;
    for (const int64_t ns : slice_ns) {
        busy += ns;
    }
    // The threads' time the phase held against the time its slices took.
    // At a million faces on 15 threads: 1.05 to 1.1 on an idle machine with
    // a slice a thread, 1.13 with three, which even out some of a thread's
    // wait; once other work holds one core, 1.3 to 2 with one a thread and
    // 1.31 to 1.34 with three. So the bar is lower with several a thread.
    const double bar = slice_ns.size() > static_cast<size_t>(threads) ? 1.2 : 1.25;
    return static_cast<double>(phase_ns) * threads <= bar * static_cast<double>(busy);
}

namespace {

// The most face slices a frame is drawn in, and so the most targets of a
// screen each (320 KB) kept for them.
constexpr int max_face_slices = 64;

// Where each item's vertices and faces start in the frame's run of them.
struct ItemStart {
    size_t vertex, face;
};

// The faces of each face slice after the first are drawn into a target of
// the slice's own, which bands of rows then put over the frame, slice after
// slice (put_nearer): each pixel ends as drawing every face into the frame
// in order leaves it. The first slice draws into the frame itself.
//
// A target is kept from frame to frame, and not cleared between them:
// every depth a frame draws is at least its bias, while a frame of a lower
// bias leaves depths below it (a face's own depth is under 1: its corners
// are at least near_limit deep), so what earlier frames left behaves as
// nothing drawn, both to the faces drawn into the target and to
// put_nearer. Only when the bias has not gone up since the target was last
// drawn in (a second draw in one frame, the bias come round to 0, a bias
// set by hand) is the target cleared, to -infinity, in the box drawn in
// since it was last cleared. Each target on cache lines of its own, since
// its thread writes its boxes.
struct alignas(64) SliceTarget {
    std::vector<uint8_t> colour;
    std::vector<float> depth;
    int32_t bias = 0;  // the bias it was last drawn at
    Box drawn;         // what this frame's faces drew in
    Box since_cleared;
    size_t kept = 0;  // the faces this frame's slice kept
    int64_t took_ns = 0;  // how long this frame's slice took, start to end
};

// Drawn by bands instead, a face slice keeps for them the faces of each
// block of face tests that passed, in face order, as the tests wrote them;
// each band then draws the blocks that reach it, into its own rows of the
// frame. Each slice on cache lines of its own, since its thread writes its
// counts block by block.
struct alignas(64) SliceKept {
    std::vector<KeptFaces> blocks;  // the first block_count are this frame's
    std::vector<uint32_t> kept_in_block;
    size_t block_count = 0;
    std::vector<uint32_t> band_faces;                // faces of the slice reaching each band
    std::vector<std::vector<uint32_t>> band_blocks;  // for each band, the blocks reaching it, in order
};

constexpr float nothing_drawn = -std::numeric_limits<float>::infinity();

// Biases up to this differ by more than a face's depth also in float.
constexpr int32_t largest_kept_bias = 1 << 16;

struct SharedFrame {
    std::span<const DrawItem> items;
    std::vector<ItemStart> starts;  // one more than items: the totals
    int vertex_slices = 1;
    int face_slices = 1;
    bool by_targets = false;           // this frame's way
    std::vector<SliceTarget> targets;  // one for each face slice; the first's is the frame
    std::vector<SliceKept> kept;       // one for each face slice, drawn by bands
    int32_t rows_per_band = 1;
    int32_t top = 0;  // the first row of the bands
    int bands = 0;
    std::vector<int> band_order;  // the bands, drawn by bands: the most faces first
    // What the frame before measured for this one's way (choose_next_way).
    WayMeasures measures{0, false, true};
    // Drawn by targets, how long the face slices took on how many
    // threads, and each slice's time (choose_next_way).
    int64_t face_phase_ns = 0;
    int face_phase_threads = 1;
    std::vector<int64_t> slice_times;
    std::vector<VertexCorner>* corners = nullptr;  // the caller's, for the frame being drawn
};

SharedFrame shared;

// The part of [0, total) that slice t of n takes.
size_t slice_begin(size_t total, int t, int n) { return total * static_cast<size_t>(t) / static_cast<size_t>(n); }

// Calls each(item, first, last) for the items' parts that the range
// [begin, end) of the frame's vertices (or faces) covers.
template <class Each>
void for_item_parts(size_t begin, size_t end, size_t ItemStart::*field, Each each) {
    const auto& starts = shared.starts;
    // The last item that starts at or before begin.
    size_t item = static_cast<size_t>(
        std::upper_bound(starts.begin(), starts.end() - 1, begin,
                         [field](size_t value, const ItemStart& s) { return value < s.*field; }) -
        starts.begin() - 1);
    for (; begin < end; ++item) {
        const size_t item_end = std::min(end, starts[item + 1].*field);
        if (item_end > begin) {
            each(item, begin - starts[item].*field, item_end - starts[item].*field);
        }
        begin = item_end;
    }
}

// Calls each(faces, count, corners) for each block of at most
// face_block faces of face slice t, in face order: faces and count the
// block's faces, corners the vertex corners of its object.
template <class Each>
void for_slice_face_blocks(int t, Each each) {
    const size_t total = shared.starts.back().face;
    for_item_parts(slice_begin(total, t, shared.face_slices), slice_begin(total, t + 1, shared.face_slices),
                   &ItemStart::face, [&](size_t item, size_t first, size_t last) {
                       const MeshObject& object = *shared.items[item].object;
                       const VertexCorner* const corners =
                           shared.corners->data() + shared.starts[item].vertex;
                       for (size_t block = first; block < last; block += face_block) {
                           const size_t count = std::min(last - block, face_block);
#ifdef MODE13_RANGECHECK
                           check_faces(object, block, block + count);
#endif
                           each(object.faces.data() + block, count, corners);
                       }
                   });
}

void vertex_slice(void*, int t) {
    const size_t total = shared.starts.back().vertex;
    for_item_parts(slice_begin(total, t, shared.vertex_slices), slice_begin(total, t + 1, shared.vertex_slices),
                   &ItemStart::vertex, [](size_t item, size_t first, size_t last) {
                       const DrawItem& draw = shared.items[item];
                       MeshObject& object = *draw.object;
                       project_vertices(object.vertices.data() + first, last - first, draw.matrix, focal_x,
                                        focal_y, object.screen_points.data() + first,
                                        shared.corners->data() + shared.starts[item].vertex + first);
                   });
}

// The target slice t draws into, made ready: nothing drawn in it at this
// frame's bias.
DrawTarget slice_target(int t) {
    if (t == 0) {
        return frame_target();
    }
    SliceTarget& own = shared.targets[static_cast<size_t>(t)];
    if (own.depth.empty()) {
        own.colour.resize(screen_size);
        own.depth.assign(screen_size, nothing_drawn);
    } else if (!(depth_bias > own.bias && depth_bias >= 0 && depth_bias <= largest_kept_bias)) {
        const Box& box = own.since_cleared;
        for (int32_t row = box.top; row <= box.bottom; ++row) {
            float* const depth = own.depth.data() + row * screen_width;
            std::fill(depth + box.left, depth + box.right + 1, nothing_drawn);
        }
        own.since_cleared = Box{};
    }
    own.bias = depth_bias;
    return DrawTarget{own.colour.data(), own.depth.data()};
}

// The box kept faces 0 .. n - 1 (n > 0) draw in: their rows, and their
// corners' columns on the screen (a face never draws beyond its corners,
// nor in column 319).
Box box_of(const KeptFaces& kept, size_t n) {
    Box box;
    bool in_avx2 = false;
    if constexpr (x86_forms_built) {
        if (vector_form() == VectorForm::avx2) {
            box = box_of_avx2(kept, n);
            in_avx2 = true;
        }
    }
    if (!in_avx2) {
        for (size_t i = 0; i < n; ++i) {
            box.take_in(Box{kept.first[i], kept.last[i], std::min({kept.a[i].x, kept.b[i].x, kept.c[i].x}),
                            std::max({kept.a[i].x, kept.b[i].x, kept.c[i].x})});
        }
    }
    box.left = std::max(box.left, 0);
    box.right = std::min(box.right, screen_width - 2);
    return box;
}
int64_t nanoseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

void face_slice(void*, int t) {
    const auto start = std::chrono::steady_clock::now();
    const DrawTarget target = slice_target(t);
    SliceTarget& own = shared.targets[static_cast<size_t>(t)];
    own.kept = 0;
    own.drawn = Box{};
    KeptFaces kept;
    for_slice_face_blocks(t, [&](const Face* faces, size_t count, const VertexCorner* corners) {
        const size_t n = test_faces(faces, count, corners, kept);
        if (n == 0) {
            return;
        }
        own.kept += n;
        if (t > 0) {
            own.drawn.take_in(box_of(kept, n));
        }
        fill_kept_faces(kept, n, target);
    });
    own.since_cleared.take_in(own.drawn);
    own.took_ns = nanoseconds_since(start);
}

// Puts the targets of the slices after the first over the band's rows of
// the frame, slice after slice, row by row.
void put_band(void*, int band) {
    const int32_t row_begin = shared.top + band * shared.rows_per_band;
    const int32_t row_end = std::min(row_begin + shared.rows_per_band, int32_t{screen_height});
    const DrawTarget frame = frame_target();
    const float least = static_cast<float>(depth_bias);
    for (int32_t row = row_begin; row < row_end; ++row) {
        for (size_t t = 1; t < static_cast<size_t>(shared.face_slices); ++t) {
            SliceTarget& own = shared.targets[t];
            const Box& box = own.drawn;
            if (row >= box.top && row <= box.bottom && box.left <= box.right) {
                put_nearer(frame, DrawTarget{own.colour.data(), own.depth.data()}, least,
                           row * screen_width + box.left, box.right - box.left + 1);
            }
        }
    }
}

// A face slice drawn by bands: its faces kept, each block's listed for the
// bands it reaches, and its box and kept faces counted for the choice of
// the next frame's way.
void face_slice_for_bands(void*, int t) {
    SliceKept& slice = shared.kept[static_cast<size_t>(t)];
    SliceTarget& own = shared.targets[static_cast<size_t>(t)];
    own.kept = 0;
    own.drawn = Box{};
    const int32_t rows_per_band = shared.rows_per_band;
    slice.block_count = 0;
    slice.band_faces.assign(static_cast<size_t>(shared.bands), 0);
    slice.band_blocks.resize(static_cast<size_t>(shared.bands));
    for (std::vector<uint32_t>& blocks : slice.band_blocks) {
        blocks.clear();
    }
    for_slice_face_blocks(t, [&](const Face* faces, size_t count, const VertexCorner* corners) {
        if (slice.block_count == slice.blocks.size()) {
            // Kept from frame to frame: frames no larger than any before
            // them allocate nothing.
            slice.blocks.emplace_back();
            slice.kept_in_block.push_back(0);
        }
        KeptFaces& kept = slice.blocks[slice.block_count];
        const size_t n = test_faces(faces, count, corners, kept);
        if (n == 0) {
            return;
        }
        const Box box = box_of(kept, n);
        own.kept += n;
        own.drawn.take_in(box);
        const auto number = static_cast<uint32_t>(slice.block_count);
        slice.kept_in_block[number] = static_cast<uint32_t>(n);
        slice.block_count += 1;
        for (int32_t band = box.top / rows_per_band; band <= box.bottom / rows_per_band; ++band) {
            slice.band_faces[static_cast<size_t>(band)] += static_cast<uint32_t>(n);
            slice.band_blocks[static_cast<size_t>(band)].push_back(number);
        }
    });
}

void fill_band(void*, int index) {
    const int band = shared.band_order[static_cast<size_t>(index)];
    const int32_t row_begin = band * shared.rows_per_band;
    const int32_t row_last = std::min(row_begin + shared.rows_per_band, int32_t{screen_height}) - 1;
    // The slices in order, each slice's blocks that reach the band in order
    // and each block's faces in order: scene order.
    for (int t = 0; t < shared.face_slices; ++t) {
        const SliceKept& slice = shared.kept[static_cast<size_t>(t)];
        for (const uint32_t number : slice.band_blocks[static_cast<size_t>(band)]) {
            fill_kept_faces_in_rows(slice.blocks[number], slice.kept_in_block[number], row_begin, row_last);
        }
    }
}

// Slices of work: a few for each thread, so that a thread done early (or
// one the machine takes away for a while) is made up for by the others, but
// none so small that taking it costs more than doing it.
int slices_for(size_t total, int threads, size_t smallest) {
    const size_t slices = std::min<size_t>(static_cast<size_t>(2 * threads), std::max<size_t>(total / smallest, 1));
    return static_cast<int>(slices);
}


// Faces in targets of the slices' own (face_slice and put_band).
void draw_by_targets(int threads) {
    const auto start = std::chrono::steady_clock::now();
    run_on_threads(threads, shared.face_slices, face_slice, nullptr);
    shared.face_phase_ns = nanoseconds_since(start);
    shared.face_phase_threads = threads;
    // Bands of rows over the rows the targets drew in, about two for each
    // thread, so that a thread done early takes another.
    int32_t top = screen_height, bottom = -1;
    for (int t = 1; t < shared.face_slices; ++t) {
        const Box& box = shared.targets[static_cast<size_t>(t)].drawn;
        if (box.left <= box.right) {
            top = std::min(top, box.top);
            bottom = std::max(bottom, box.bottom);
        }
    }
    if (top <= bottom) {
        const int32_t rows = bottom - top + 1;
        shared.top = top;
        shared.rows_per_band = std::clamp<int32_t>(rows / (2 * threads), 2, 16);
        shared.bands = (rows + shared.rows_per_band - 1) / shared.rows_per_band;
        run_on_threads(threads, shared.bands, put_band, nullptr);
    }
}

// Faces kept by the slices and drawn by bands of rows (face_slice_for_bands
// and fill_band).
void draw_by_bands(int threads) {
    // Bands of a few rows, about three for each thread, so that a thread
    // done early takes another band while the busy middle of the screen is
    // still being drawn.
    shared.rows_per_band = std::clamp<int32_t>(screen_height / (3 * threads), 2, 16);
    shared.bands = (screen_height + shared.rows_per_band - 1) / shared.rows_per_band;
    if (shared.kept.size() < static_cast<size_t>(shared.face_slices)) {
        shared.kept.resize(static_cast<size_t>(shared.face_slices));
    }
    run_on_threads(threads, shared.face_slices, face_slice_for_bands, nullptr);

    // The fullest bands first, so that the last ones taken are short.
    static std::vector<size_t> faces_in_band;
    faces_in_band.assign(static_cast<size_t>(shared.bands), 0);
    for (int t = 0; t < shared.face_slices; ++t) {
        for (int band = 0; band < shared.bands; ++band) {
            faces_in_band[static_cast<size_t>(band)] +=
                shared.kept[static_cast<size_t>(t)].band_faces[static_cast<size_t>(band)];
        }
    }
    shared.band_order.resize(static_cast<size_t>(shared.bands));
    for (int band = 0; band < shared.bands; ++band) {
        shared.band_order[static_cast<size_t>(band)] = band;
    }
    std::stable_sort(shared.band_order.begin(), shared.band_order.end(), [&](int a, int b) {
        return faces_in_band[static_cast<size_t>(a)] > faces_in_band[static_cast<size_t>(b)];
    });
    run_on_threads(threads, shared.bands, fill_band, nullptr);
}

// The way of the frame after this one, and by targets how many: targets
// when its kept faces, each of which drawn by bands is written and read
// again (28 bytes, some twice), outweigh the pixels of the targets after
// the first that are put over the frame (5 bytes each, and their passing
// between the cores' caches) with one target for each thread; the weight,
// 12 pixels to a face, is measured (see docs/performance.md). Where the
// faces outweigh them further, more targets: one for each thread while the
// slices take about as long as each other, since every target after the
// first costs its pixels; up to three for each thread once a slice took
// much longer than the rest (the machine gave its thread's core to other
// work), so that such a thread holds up a third as much of the frame.
void choose_next_way() {
    size_t kept = 0;
    Box all;
    size_t target_pixels = 0;
    for (int t = 0; t < shared.face_slices; ++t) {
        const SliceTarget& own = shared.targets[static_cast<size_t>(t)];
        kept += own.kept;
        const Box& box = own.drawn;
        if (!box.empty()) {
            all.take_in(box);
            if (t > 0) {
                target_pixels += static_cast<size_t>(box.bottom - box.top + 1) *
                                 static_cast<size_t>(box.right - box.left + 1);
            }
        }
    }
    // The pixels of a target: by bands, as if it drew in the box of all the
    // frame's faces.
    const double per_target =
        shared.by_targets && shared.face_slices > 1
            ? static_cast<double>(target_pixels) / (shared.face_slices - 1)
            : all.empty()
                  ? 0.0
                  : static_cast<double>(all.bottom - all.top + 1) * static_cast<double>(all.right - all.left + 1);
    // (A frame drawn by one target alone measures nothing.)
    if (per_target > 0) {
        shared.measures.targets_for_kept = kept_faces_in_targets(kept, per_target);
        shared.measures.none_yet = false;
    }
    if (shared.by_targets && shared.face_slices > 1) {
        std::vector<int64_t>& took = shared.slice_times;
        took.clear();
        for (int t = 0; t < shared.face_slices; ++t) {
            took.push_back(shared.targets[static_cast<size_t>(t)].took_ns);
        }
        shared.measures.slices_even = slice_times_even(shared.face_phase_ns, shared.face_phase_threads, took);
    }
}

}  // namespace

FrameWay choose_frame_way(ShareBy asked, size_t faces, int threads, const WayMeasures& before) {
    const bool chosen_targets =
        before.none_yet
            ? faces * kept_face_bytes >
                  static_cast<size_t>(threads - 1) * screen_size * (sizeof(uint8_t) + sizeof(float))
            : 1 + before.targets_for_kept >= std::min<double>(threads, std::max<size_t>(faces / 256, 1));
    const bool by_targets = asked == ShareBy::targets || (asked == ShareBy::chosen && chosen_targets);
    if (!by_targets) {
        return FrameWay{false, slices_for(faces, threads, 256)};
    }
    // By targets, one face slice for each thread, since each slice after
    // the first costs a target to put over the frame; more as the frame
    // before's kept faces outweigh them.
    const auto most = static_cast<double>(std::clamp<size_t>(faces / 256, 1, static_cast<size_t>(max_face_slices)));
    const double least = std::min<double>(threads, most);
    const double per_thread = before.slices_even ? 1.0 : 3.0;
    return FrameWay{true, static_cast<int>(std::clamp(1 + before.targets_for_kept, least,
                                                      std::min<double>(per_thread * threads, most)))};
}

double kept_faces_in_targets(size_t kept, double pixels_per_target) {
    return 12.0 * static_cast<double>(kept) / pixels_per_target;
}

void draw_shared_frame(std::span<const DrawItem> items, int threads, std::vector<VertexCorner>& corners) {
    shared.starts.resize(items.size() + 1);
    ItemStart total{0, 0};
    for (size_t i = 0; i < items.size(); ++i) {
        shared.starts[i] = total;
        total.vertex += items[i].object->vertices.size();
        total.face += items[i].object->faces.size();
    }
    shared.starts[items.size()] = total;
    shared.items = items;
    shared.corners = &corners;
    shared.vertex_slices = slices_for(shared.starts.back().vertex, threads, 512);
    const FrameWay way =
        choose_frame_way(share_frames_by, shared.starts.back().face, threads, shared.measures);
    shared.by_targets = way.by_targets;
    shared.face_slices = way.face_slices;
    if (shared.targets.size() < static_cast<size_t>(shared.face_slices)) {
        shared.targets.resize(static_cast<size_t>(shared.face_slices));
    }
    if (shared.corners->size() < shared.starts.back().vertex) {
        shared.corners->resize(shared.starts.back().vertex);
    }

    run_on_threads(threads, shared.vertex_slices, vertex_slice, nullptr);
    if (shared.by_targets) {
        draw_by_targets(threads);
    } else {
        draw_by_bands(threads);
    }
    choose_next_way();
    shared.items = {};
    shared.corners = nullptr;
}

void put_nearer(DrawTarget into, DrawTarget from, float least, int32_t first, int32_t count) {
    const int32_t stop = first + count;
    if constexpr (x86_forms_built) {
        if (vector_form() == VectorForm::avx2) {
            first = put_nearer_avx2(into, from, least, first, stop);
        }
    }
    for (int32_t p = first; p < stop; ++p) {
        // Without a branch: which of the two is nearer changes from pixel to
        // pixel where layers of faces lie in front of one another.
        const bool taken = (into.depth[p] < from.depth[p]) & (least <= from.depth[p]);
        into.depth[p] = taken ? from.depth[p] : into.depth[p];
        into.colour[p] = taken ? from.colour[p] : into.colour[p];
    }
}

}  // namespace mode13
