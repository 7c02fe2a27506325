#include "render/project.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "math/screen.h"
#include "render/face_pass.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/render_threads.h"
#include "render/vertex_pass.h"

#ifdef MODE13_RANGECHECK
#include <cstdio>
#include <cstdlib>
#endif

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

// --- one thread ---------------------------------------------------------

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
    KeptFaces kept;
    for (size_t first = 0; first < face_count; first += face_block) {
        const size_t count = std::min(face_count - first, face_block);
#ifdef MODE13_RANGECHECK
        check_faces(object, first, first + count);
#endif
        fill_kept_faces(kept, test_faces(object.faces.data() + first, count, corners, kept));
    }
}

// --- several threads ----------------------------------------------------

// Where each item's vertices and faces start in the frame's run of them.
struct ItemStart {
    size_t vertex, face;
};

// What a face slice keeps for the bands: the faces of each block of face
// tests that passed, in face order, as the tests wrote them; each band then
// draws the blocks that reach it. Each slice on cache lines of its own,
// since its thread writes its counts block by block.
struct alignas(64) SliceKept {
    std::vector<KeptFaces> blocks;  // the first block_count are this frame's
    std::vector<uint32_t> kept_in_block;
    size_t block_count = 0;
    std::vector<uint32_t> band_faces;                // faces of the slice reaching each band
    std::vector<std::vector<uint32_t>> band_blocks;  // for each band, the blocks reaching it, in order
};

struct SharedFrame {
    std::span<const DrawItem> items;
    std::vector<ItemStart> starts;  // one more than items: the totals
    int vertex_slices = 1;
    int face_slices = 1;
    int32_t rows_per_band = 1;
    int bands = 0;
    std::vector<SliceKept> kept;  // one for each face slice
    std::vector<int> band_order;  // the bands, the most faces first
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

void vertex_slice(void*, int t) {
    const size_t total = shared.starts.back().vertex;
    for_item_parts(slice_begin(total, t, shared.vertex_slices), slice_begin(total, t + 1, shared.vertex_slices),
                   &ItemStart::vertex, [](size_t item, size_t first, size_t last) {
                       const DrawItem& draw = shared.items[item];
                       MeshObject& object = *draw.object;
                       project_vertices(object.vertices.data() + first, last - first, draw.matrix, focal_x,
                                        focal_y, object.screen_points.data() + first,
                                        vertex_corners.data() + shared.starts[item].vertex + first);
                   });
}

void face_slice(void*, int t) {
    SliceKept& slice = shared.kept[static_cast<size_t>(t)];
    const int32_t rows_per_band = shared.rows_per_band;
    const size_t total = shared.starts.back().face;
    const size_t begin = slice_begin(total, t, shared.face_slices);
    const size_t end = slice_begin(total, t + 1, shared.face_slices);
    slice.block_count = 0;
    slice.band_faces.assign(static_cast<size_t>(shared.bands), 0);
    slice.band_blocks.resize(static_cast<size_t>(shared.bands));
    for (std::vector<uint32_t>& blocks : slice.band_blocks) {
        blocks.clear();
    }
    for_item_parts(begin, end, &ItemStart::face, [&](size_t item, size_t first, size_t last) {
        const MeshObject& object = *shared.items[item].object;
        const VertexCorner* const corners = vertex_corners.data() + shared.starts[item].vertex;
        for (size_t block = first; block < last; block += face_block) {
            const size_t count = std::min(last - block, face_block);
#ifdef MODE13_RANGECHECK
            check_faces(object, block, block + count);
#endif
            if (slice.block_count == slice.blocks.size()) {
                // Kept from frame to frame: frames no larger than any
                // before them allocate nothing.
                slice.blocks.emplace_back();
                slice.kept_in_block.push_back(0);
            }
            KeptFaces& kept = slice.blocks[slice.block_count];
            const size_t n = test_faces(object.faces.data() + block, count, corners, kept);
            if (n == 0) {
                continue;
            }
            int32_t top = kept.first[0], bottom = kept.last[0];
            for (size_t i = 1; i < n; ++i) {
                top = std::min(top, kept.first[i]);
                bottom = std::max(bottom, kept.last[i]);
            }
            const auto number = static_cast<uint32_t>(slice.block_count);
            slice.kept_in_block[number] = static_cast<uint32_t>(n);
            slice.block_count += 1;
            for (int32_t band = top / rows_per_band; band <= bottom / rows_per_band; ++band) {
                slice.band_faces[static_cast<size_t>(band)] += static_cast<uint32_t>(n);
                slice.band_blocks[static_cast<size_t>(band)].push_back(number);
            }
        }
    });
}

void fill_band(void*, int index) {
    const int band = shared.band_order[static_cast<size_t>(index)];
    const int32_t row_begin = band * shared.rows_per_band;
    const int32_t row_last = std::min(row_begin + shared.rows_per_band, int32_t{screen_height}) - 1;
    // The slices in order, each slice's blocks that reach the band in order
    // and each block's faces in order: scene order.
    for (const SliceKept& slice : shared.kept) {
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

void draw_on_threads(std::span<const DrawItem> items, int threads) {
    shared.items = items;
    shared.vertex_slices = slices_for(shared.starts.back().vertex, threads, 512);
    shared.face_slices = slices_for(shared.starts.back().face, threads, 256);
    // Bands of a few rows, about three for each thread, so that a thread
    // done early takes another band while the busy middle of the screen is
    // still being drawn.
    shared.rows_per_band = std::clamp<int32_t>(screen_height / (3 * threads), 2, 16);
    shared.bands = (screen_height + shared.rows_per_band - 1) / shared.rows_per_band;
    shared.kept.resize(static_cast<size_t>(shared.face_slices));
    if (vertex_corners.size() < shared.starts.back().vertex) {
        vertex_corners.resize(shared.starts.back().vertex);
    }

    run_on_threads(threads, shared.vertex_slices, vertex_slice, nullptr);
    run_on_threads(threads, shared.face_slices, face_slice, nullptr);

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
    shared.items = {};
}

}  // namespace

void draw_mesh_objects(std::span<const DrawItem> items) {
    shared.starts.resize(items.size() + 1);
    ItemStart total{0, 0};
    for (size_t i = 0; i < items.size(); ++i) {
        shared.starts[i] = total;
        total.vertex += items[i].object->vertices.size();
        total.face += items[i].object->faces.size();
    }
    shared.starts[items.size()] = total;

    const auto draw_on_one = [&] {
        for (const DrawItem& item : items) {
            draw_on_one_thread(*item.object, item.matrix);
        }
    };
    if (total.face == 0 || total.face < parallel_face_count) {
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
        draw_on_threads(items, threads);
    }
    if (timed) {
        const auto took = std::chrono::steady_clock::now() - start;
        shared_frame_drawn(threads, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
                    static_cast<int64_t>(total.face));
    }
}

void draw_mesh_object(MeshObject& object, const Matrix& matrix) {
    const DrawItem item{&object, matrix};
    draw_mesh_objects(std::span<const DrawItem>(&item, 1));
}

}  // namespace mode13
