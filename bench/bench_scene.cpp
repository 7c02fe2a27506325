// Scenes of many small faces, the filler on triangles of three sizes, and
// the cost of handing work to the render threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <random>

#include "bench/bench_support.h"
#include "math/angle.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/render_threads.h"
#include "tests/plain_renderer.h"

namespace mode13::bench {
namespace {

void start_frame() {
    build_sine_table();
    reset_render_state();
    set_bench_picture();
    create_depth_buffer();
    clear_depth_buffer();
    prepare_frame();
}

void stop_frame() {
    reset_render_state();
    release_sine_table();
}

// One frame of a scene of small faces: the background, every face, the
// bias moved on.
void BM_small_faces(benchmark::State& state) {
    use_threads(state, 1);
    start_frame();
    const SmallFaceScene scene = make_small_face_scene(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        prepare_frame();
        draw_mesh_objects(scene.items);
        advance_depth_bias();
        benchmark::DoNotOptimize(frame_buffer.data());
    }
    state.counters["faces"] = static_cast<double>(scene.faces);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(scene.faces),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    stop_frame();
}
BENCHMARK(BM_small_faces)
    ->ArgNames({"faces", "threads"})
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {1, 2, 4, 8, 0}})
    ->UseRealTime();

// The same scenes by the plain renderer of the tests, one thread: the
// yardstick within a run.
void BM_small_faces_plain(benchmark::State& state) {
    start_frame();
    const SmallFaceScene scene = make_small_face_scene(static_cast<size_t>(state.range(0)));
    test::PlainFiller filler;
    for (auto _ : state) {
        prepare_frame();
        for (const DrawItem& item : scene.items) {
            test::plain_draw_mesh_object(*item.object, item.matrix, filler);
        }
        advance_depth_bias();
        benchmark::DoNotOptimize(frame_buffer.data());
    }
    state.counters["faces"] = static_cast<double>(scene.faces);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(scene.faces),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    stop_frame();
}
BENCHMARK(BM_small_faces_plain)->ArgName("faces")->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// The three sizes of triangle: about 10, 1,000 and 20,000 pixels.
constexpr double triangle_pixels[] = {10.0, 1000.0, 20000.0};

// Triangles of one size at places over the screen, with the picture
// corners projection gives every face.
std::vector<std::array<RasterCorner, 3>> sized_triangles(double pixels) {
    std::mt19937 random(7);
    const double leg = std::sqrt(2.0 * pixels);
    std::vector<std::array<RasterCorner, 3>> triangles;
    for (int i = 0; i < 64; ++i) {
        const int x = static_cast<int>(std::uniform_real_distribution<double>(0.0, 318.0 - leg)(random));
        const int y = static_cast<int>(std::uniform_real_distribution<double>(0.0, 199.0 - leg)(random));
        const int l = static_cast<int>(leg);
        triangles.push_back({RasterCorner{x, y, 0, 0}, RasterCorner{x, y + l, 0, 199}, RasterCorner{x + l, y + l, 319, 199}});
    }
    return triangles;
}

// Pixels the triangles cover, counted by drawing them.
double covered_pixels(const std::vector<std::array<RasterCorner, 3>>& triangles) {
    double pixels = 0;
    for (const auto& t : triangles) {
        clear_depth_buffer();
        std::copy(t.begin(), t.end(), corners);
        fill_triangle(0.01f);
        for (float d : depth_buffer) {
            pixels += d != 0.0f;
        }
    }
    clear_depth_buffer();
    return pixels;
}

// Each triangle drawn nearer than the one before, so every pixel is written.
template <class Fill>
void time_fill(benchmark::State& state, Fill fill) {
    start_frame();
    const auto triangles = sized_triangles(triangle_pixels[state.range(0)]);
    const double pixels = covered_pixels(triangles);
    float face_depth = 0.0f;
    for (auto _ : state) {
        for (const auto& t : triangles) {
            face_depth = face_depth >= 0.019f ? 1e-4f : face_depth + 1e-6f;
            if (face_depth == 1e-4f) {
                clear_depth_buffer();
            }
            fill(t, face_depth);
        }
    }
    state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels_per_triangle"] = pixels / static_cast<double>(triangles.size());
    stop_frame();
}

void BM_fill_triangle(benchmark::State& state) {
    time_fill(state, [](const std::array<RasterCorner, 3>& t, float face_depth) {
        std::copy(t.begin(), t.end(), corners);
        fill_triangle(face_depth);
    });
}
BENCHMARK(BM_fill_triangle)->ArgName("size")->DenseRange(0, 2);

// The filler as the renderer calls it for a face: the same triangles, whose
// picture corners are those of every face.
void BM_fill_face(benchmark::State& state) {
    time_fill(state, [](const std::array<RasterCorner, 3>& t, float face_depth) {
        const int32_t top = std::min({t[0].y, t[1].y, t[2].y});
        const int32_t bottom = std::max({t[0].y, t[1].y, t[2].y});
        fill_face_rows(ScreenPoint{static_cast<int16_t>(t[0].x), static_cast<int16_t>(t[0].y)},
                       ScreenPoint{static_cast<int16_t>(t[1].x), static_cast<int16_t>(t[1].y)},
                       ScreenPoint{static_cast<int16_t>(t[2].x), static_cast<int16_t>(t[2].y)},
                       biased_depth(face_depth), std::max(top + 1, 0), std::min(bottom, screen_height - 1));
    });
}
BENCHMARK(BM_fill_face)->ArgName("size")->DenseRange(0, 2);

void BM_fill_triangle_reference(benchmark::State& state) {
    time_fill(state, [](const std::array<RasterCorner, 3>& t, float face_depth) {
        std::copy(t.begin(), t.end(), corners);
        fill_triangle_reference(face_depth);
    });
}
BENCHMARK(BM_fill_triangle_reference)->ArgName("size")->DenseRange(0, 2);

void BM_fill_triangle_plain(benchmark::State& state) {
    test::PlainFiller filler;
    time_fill(state, [&](const std::array<RasterCorner, 3>& t, float face_depth) { filler.fill(t.data(), face_depth); });
}
BENCHMARK(BM_fill_triangle_plain)->ArgName("size")->DenseRange(0, 2);

// The filler at threads: a scene of triangles of one size, drawn as a frame.
void BM_fill_scene(benchmark::State& state) {
    use_threads(state, 1);
    start_frame();
    constexpr size_t counts[] = {4096, 2048, 2048};
    const size_t count = counts[state.range(0)];
    const SmallFaceScene scene = make_sized_triangle_scene(count, triangle_pixels[state.range(0)]);
    // The pixels the faces cover, each face drawn alone on a clear depth
    // buffer: the pixel tests a frame does.
    set_render_threads(1);
    double pixels = 0;
    for (const DrawItem& item : scene.items) {
        const std::vector<Face> faces = item.object->faces;
        for (const Face& face : faces) {
            item.object->faces.assign(1, face);
            clear_depth_buffer();
            draw_mesh_object(*item.object, item.matrix);
            for (float d : depth_buffer) {
                pixels += d != 0.0f;
            }
        }
        item.object->faces = faces;
    }
    clear_depth_buffer();
    use_threads(state, 1);
    for (auto _ : state) {
        prepare_frame();
        draw_mesh_objects(scene.items);
        advance_depth_bias();
        benchmark::DoNotOptimize(frame_buffer.data());
    }
    state.counters["faces"] = static_cast<double>(scene.faces);
    state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
    stop_frame();
}
BENCHMARK(BM_fill_scene)->ArgNames({"size", "threads"})->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8, 0}})->UseRealTime();

// Work handed to every render thread and back, with nothing to do.
void BM_handover(benchmark::State& state) {
    use_threads(state, 0);
    static std::atomic<int> sink{0};
    const int count = render_threads();
    for (auto _ : state) {
        run_on_render_threads(count, [](void*, int i) { sink.fetch_add(i, std::memory_order_relaxed); }, nullptr);
    }
}
BENCHMARK(BM_handover)->ArgName("threads")->Apply(thread_counts)->UseRealTime();

}  // namespace
}  // namespace mode13::bench
