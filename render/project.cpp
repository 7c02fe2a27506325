#include "render/project.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "math/screen.h"
#include "render/face_pass.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/render_threads.h"
#include "render/vector_form.h"
#include "render/vertex_pass.h"

#ifdef MODE13_X86_VECTORS
#include <immintrin.h>
#endif

#ifdef MODE13_RANGECHECK
#include <cstdio>
#include <cstdlib>
#endif

namespace mode13 {

size_t parallel_face_count = 1000;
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

// --- several threads ----------------------------------------------------

// Where each item's vertices and faces start in the frame's run of them.
struct ItemStart {
    size_t vertex, face;
};

// Rows top .. bottom, columns left .. right of the screen; none when
// bottom < top.
struct Box {
    int32_t top = screen_height, bottom = -1, left = screen_width, right = -1;
    bool empty() const { return bottom < top; }
    void take_in(const Box& other) {
        top = std::min(top, other.top);
        bottom = std::max(bottom, other.bottom);
        left = std::min(left, other.left);
        right = std::max(right, other.right);
    }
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
    // The targets the frame before could have put over the frame for no
    // more than the cost of drawing it by bands (choose_next_way).
    double targets_for_kept = 0;
    // Drawn by targets, how long the face slices took on how many
    // threads, each slice's time, and whether the threads were kept about
    // equally busy (choose_next_way).
    int64_t face_phase_ns = 0;
    int face_phase_threads = 1;
    std::vector<int64_t> slice_times;
    bool slices_even = false;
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
                       const VertexCorner* const corners = vertex_corners.data() + shared.starts[item].vertex;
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
                                        vertex_corners.data() + shared.starts[item].vertex + first);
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

#ifdef MODE13_X86_VECTORS
#define MODE13_AVX2 __attribute__((target("avx2"), always_inline)) inline

MODE13_AVX2 __m256i load_lanes(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
// The columns of eight screen points.
MODE13_AVX2 __m256i x_of(__m256i point) { return _mm256_srai_epi32(_mm256_slli_epi32(point, 16), 16); }

// box_of, eight faces at once; lanes past n are passed over.
__attribute__((target("avx2"))) Box box_of_avx2(const KeptFaces& kept, size_t n) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i top = _mm256_set1_epi32(kept.first[0]), bottom = _mm256_set1_epi32(kept.last[0]);
    __m256i left = _mm256_set1_epi32(kept.a[0].x), right = left;
    for (size_t i = 0; i < n; i += 8) {
        const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(n - i)), lane);
        const __m256i a = x_of(load_lanes(kept.a + i)), b = x_of(load_lanes(kept.b + i));
        const __m256i c = x_of(load_lanes(kept.c + i));
        const __m256i lo = _mm256_blendv_epi8(left, _mm256_min_epi32(_mm256_min_epi32(a, b), c), in);
        const __m256i hi = _mm256_blendv_epi8(right, _mm256_max_epi32(_mm256_max_epi32(a, b), c), in);
        top = _mm256_min_epi32(top, _mm256_blendv_epi8(top, load_lanes(kept.first + i), in));
        bottom = _mm256_max_epi32(bottom, _mm256_blendv_epi8(bottom, load_lanes(kept.last + i), in));
        left = _mm256_min_epi32(left, lo);
        right = _mm256_max_epi32(right, hi);
    }
    alignas(32) int32_t t[8], bo[8], l[8], r[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(t), top);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bo), bottom);
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), left);
    _mm256_store_si256(reinterpret_cast<__m256i*>(r), right);
    return Box{*std::min_element(t, t + 8), *std::max_element(bo, bo + 8), *std::min_element(l, l + 8),
               *std::max_element(r, r + 8)};
}
#undef MODE13_AVX2
#endif

// The box kept faces 0 .. n - 1 (n > 0) draw in: their rows, and their
// corners' columns on the screen (a face never draws beyond its corners,
// nor in column 319).
Box box_of(const KeptFaces& kept, size_t n) {
    Box box;
#ifdef MODE13_X86_VECTORS
    if (vector_form() == VectorForm::avx2) {
        box = box_of_avx2(kept, n);
    } else
#endif
    {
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
        shared.targets_for_kept = 12.0 * static_cast<double>(kept) / per_target;
    }
    if (shared.by_targets && shared.face_slices > 1) {
        std::vector<int64_t>& took = shared.slice_times;
        took.clear();
        for (int t = 0; t < shared.face_slices; ++t) {
            took.push_back(shared.targets[static_cast<size_t>(t)].took_ns);
        }
        shared.slices_even = slice_times_even(shared.face_phase_ns, shared.face_phase_threads, took);
    }
}

// The face slices of a frame drawn by targets, and whether it is drawn so:
// targets for kept faces as the frame before gave them.
int target_slices(size_t faces, int threads) {
    const auto most = static_cast<double>(std::clamp<size_t>(faces / 256, 1, static_cast<size_t>(max_face_slices)));
    const double least = std::min<double>(threads, most);
    const double per_thread = shared.slices_even ? 1.0 : 3.0;
    return static_cast<int>(
        std::clamp(1 + shared.targets_for_kept, least, std::min<double>(per_thread * threads, most)));
}
bool by_targets_chosen(size_t faces, int threads) {
    return 1 + shared.targets_for_kept >= std::min<double>(threads, std::max<size_t>(faces / 256, 1));
}

void draw_on_threads(std::span<const DrawItem> items, int threads) {
    shared.items = items;
    shared.vertex_slices = slices_for(shared.starts.back().vertex, threads, 512);
    shared.by_targets = share_frames_by == ShareBy::targets ||
                        (share_frames_by == ShareBy::chosen && by_targets_chosen(shared.starts.back().face, threads));
    // By targets, one face slice for each thread, since each slice after
    // the first costs a target to put over the frame; by bands, a few.
    shared.face_slices = shared.by_targets ? target_slices(shared.starts.back().face, threads)
                                           : slices_for(shared.starts.back().face, threads, 256);
    if (shared.targets.size() < static_cast<size_t>(shared.face_slices)) {
        shared.targets.resize(static_cast<size_t>(shared.face_slices));
    }
    if (vertex_corners.size() < shared.starts.back().vertex) {
        vertex_corners.resize(shared.starts.back().vertex);
    }

    run_on_threads(threads, shared.vertex_slices, vertex_slice, nullptr);
    if (shared.by_targets) {
        draw_by_targets(threads);
    } else {
        draw_by_bands(threads);
    }
    choose_next_way();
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
