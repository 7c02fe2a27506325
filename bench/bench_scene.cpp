// Scenes of many small faces and the filler on faces of three sizes.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/bench_support.h"
#include "math/angle.h"
#include "render/fill.h"
#include "render/render_state.h"
#include "render/render_threads.h"
#include "tests/oracle/oracle.h"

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

// The same scenes by the oracle renderer, one thread: the yardstick within
// a run.
void BM_small_faces_oracle(benchmark::State& state) {
    start_frame();
    const SmallFaceScene scene = make_small_face_scene(static_cast<size_t>(state.range(0)));
    oracle::Canvas canvas = oracle_canvas();
    for (auto _ : state) {
        std::copy(picture_pixels.begin(), picture_pixels.end(), canvas.frame.begin());
        for (const DrawItem& item : scene.items) {
            oracle::draw_mesh_object(canvas, *item.object, item.matrix);
        }
        oracle::advance_depth_bias(canvas);
        benchmark::DoNotOptimize(canvas.frame.data());
    }
    state.counters["faces"] = static_cast<double>(scene.faces);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(scene.faces),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    stop_frame();
}
BENCHMARK(BM_small_faces_oracle)->ArgName("faces")->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// The sizes of triangle: about 10, 1,000, 20,000 and 64 pixels.
constexpr double triangle_pixels[] = {10.0, 1000.0, 20000.0, 64.0};

// Faces of one size at places over the screen.
std::vector<std::array<ScreenPoint, 3>> sized_faces(double pixels) {
    std::mt19937 random(7);
    const double leg = std::sqrt(2.0 * pixels);
    std::vector<std::array<ScreenPoint, 3>> faces;
    for (int i = 0; i < 64; ++i) {
        const auto x = static_cast<int16_t>(std::uniform_real_distribution<double>(0.0, 318.0 - leg)(random));
        const auto y = static_cast<int16_t>(std::uniform_real_distribution<double>(0.0, 199.0 - leg)(random));
        const auto l = static_cast<int16_t>(leg);
        faces.push_back({ScreenPoint{x, y}, ScreenPoint{x, static_cast<int16_t>(y + l)},
                         ScreenPoint{static_cast<int16_t>(x + l), static_cast<int16_t>(y + l)}});
    }
    return faces;
}

// The face filled whole, as the face pass hands it to the filler.
void fill_face(const std::array<ScreenPoint, 3>& t, float face_depth) {
    const int32_t top = std::min({t[0].y, t[1].y, t[2].y});
    const int32_t bottom = std::max({t[0].y, t[1].y, t[2].y});
    fill_face_rows(t[0], t[1], t[2], biased_depth(face_depth), std::max(top + 1, 0),
                   std::min(bottom, screen_height - 1));
}

// Pixels the faces cover, counted by drawing them.
double covered_pixels(const std::vector<std::array<ScreenPoint, 3>>& faces) {
    double pixels = 0;
    for (const auto& t : faces) {
        clear_depth_buffer();
        fill_face(t, 0.01f);
        for (float d : depth_buffer) {
            pixels += d != 0.0f;
        }
    }
    clear_depth_buffer();
    return pixels;
}

// Each face drawn nearer than the one before, so every pixel is written;
// clear empties the depths when the face depth comes round again.
template <class Fill, class Clear>
void time_fill(benchmark::State& state, Fill fill, Clear clear) {
    const auto faces = sized_faces(triangle_pixels[state.range(0)]);
    const double pixels = covered_pixels(faces);
    float face_depth = 0.0f;
    for (auto _ : state) {
        for (const auto& t : faces) {
            face_depth = face_depth >= 0.019f ? 1e-4f : face_depth + 1e-6f;
            if (face_depth == 1e-4f) {
                clear();
            }
            fill(t, face_depth);
        }
    }
    state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels_per_triangle"] = pixels / static_cast<double>(faces.size());
}

// The filler as the renderer calls it for a face.
void BM_fill_face(benchmark::State& state) {
    start_frame();
    time_fill(state, fill_face, clear_depth_buffer);
    stop_frame();
}
BENCHMARK(BM_fill_face)->ArgName("size")->DenseRange(0, 3);

// The same faces by the oracle's filler, through its edge table.
void BM_fill_face_oracle(benchmark::State& state) {
    start_frame();
    oracle::Canvas canvas = oracle_canvas();
    time_fill(
        state,
        [&](const std::array<ScreenPoint, 3>& t, float face_depth) {
            const oracle::RasterCorner corners[3] = {
                {t[0].x, t[0].y, 0, 0}, {t[1].x, t[1].y, 0, 199}, {t[2].x, t[2].y, 319, 199}};
            oracle::fill_triangle(canvas, corners, face_depth);
        },
        [&] { std::fill(canvas.depth.begin(), canvas.depth.end(), 0.0f); });
    stop_frame();
}
BENCHMARK(BM_fill_face_oracle)->ArgName("size")->DenseRange(0, 3);

// The filler at threads: a scene of triangles of one size, drawn as a frame.
void BM_fill_scene(benchmark::State& state) {
    use_threads(state, 1);
    start_frame();
    constexpr size_t counts[] = {4096, 2048, 2048, 1000};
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
BENCHMARK(BM_fill_scene)
    ->ArgNames({"size", "threads"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2, 4, 8, 0}})
    ->UseRealTime();

}  // namespace
}  // namespace mode13::bench
