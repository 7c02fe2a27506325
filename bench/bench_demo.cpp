// Whole passes of the viewer's loop over the demo character, the floor under
// such a pass, and the same pass drawn by the oracle renderer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "bench/bench_support.h"
#include "driver/viewer.h"
#include "platform/platform.h"
#include "render/render_state.h"
#include "render/render_threads.h"

namespace mode13::bench {
namespace {

// The views: the start view, and one turned away from it (the figure seen
// from behind its shoulder and from above).
ViewState demo_view(int64_t which) {
    ViewState view = start_view;
    if (which == 1) {
        view.yaw = 135;
        view.pitch = 60;
    }
    return view;
}

size_t scene_faces() {
    size_t faces = 0;
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
        faces += o->faces.size();
    }
    return faces;
}

void count_faces(benchmark::State& state, size_t faces) {
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// run_pass as the viewer runs it: keys, the frame drawn, the frame shown,
// the bias moved on.
void BM_demo_pass(benchmark::State& state) {
    use_threads(state, 1);
    if (!start_headless_viewer(state, demo_folder())) {
        return;
    }
    ViewState view = demo_view(state.range(0));
    for (auto _ : state) {
        run_pass(view);
    }
    count_faces(state, scene_faces());
    stop_headless_viewer();
}
BENCHMARK(BM_demo_pass)->ArgNames({"view", "threads"})->ArgsProduct({{0, 1}, {1, 2, 4, 8, 0}})->UseRealTime();

// The work no pass can do without: the picture copied in as the
// background, the depth buffer's rows that the pass draws into cleared,
// and the frame shown.
void BM_demo_floor(benchmark::State& state) {
    if (!start_headless_viewer(state, demo_folder())) {
        return;
    }
    set_render_threads(1);
    ViewState view = demo_view(state.range(0));
    clear_depth_buffer();
    for (int pass = 0; pass < 29; ++pass) {
        run_pass(view);
    }
    int top = screen_height, bottom = -1;
    for (int y = 0; y < screen_height; ++y) {
        const float* row = depth_buffer.data() + y * screen_width;
        if (std::any_of(row, row + screen_width, [](float d) { return d != 0.0f; })) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const size_t rows = bottom >= top ? static_cast<size_t>(bottom - top + 1) : 0;
    for (auto _ : state) {
        prepare_frame();
        std::memset(depth_buffer.data() + top * screen_width, 0, rows * screen_width * sizeof(float));
        present_frame(std::span<const uint8_t, screen_size>(frame_buffer.data(), screen_size));
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = static_cast<double>(rows);
    stop_headless_viewer();
}
BENCHMARK(BM_demo_floor)->ArgName("view")->Arg(0)->Arg(1);

// The loop's passes from view, drawn by the oracle renderer on one thread
// instead of draw_scene: the yardstick beside each pass benchmark.
void oracle_passes(benchmark::State& state, ViewState view) {
    prepare_frame();
    oracle::Canvas canvas = oracle_canvas();
    for (auto _ : state) {
        view.frame = view.frame + 1 > last_frame ? 1 : view.frame + 1;
        oracle::draw_scene(canvas, view.distance, view.pitch, view.yaw, 0, view.frame, character_scene.get());
        present_frame(std::span<const uint8_t, screen_size>(canvas.frame.data(), screen_size));
        oracle::advance_depth_bias(canvas);
    }
}

void BM_demo_pass_oracle(benchmark::State& state) {
    if (!start_headless_viewer(state, demo_folder())) {
        return;
    }
    ViewState view = demo_view(state.range(0));
    oracle_passes(state, view);
    count_faces(state, scene_faces());
    stop_headless_viewer();
}
BENCHMARK(BM_demo_pass_oracle)->ArgName("view")->Arg(0)->Arg(1);

// A scene of huge faces cut by the screen's edges, from the speed cases
// (MODE13_PERF_CASES), by the renderer and by the oracle.
void BM_huge_faces_pass(benchmark::State& state) {
    use_threads(state, 0);
    if (!start_perf_case_viewer(state, "huge-faces")) {
        return;
    }
    ViewState view = start_view;
    for (auto _ : state) {
        run_pass(view);
    }
    count_faces(state, scene_faces());
    stop_headless_viewer();
}
BENCHMARK(BM_huge_faces_pass)->ArgName("threads")->Apply(thread_counts)->UseRealTime();

void BM_huge_faces_pass_oracle(benchmark::State& state) {
    const auto folder = perf_case("huge-faces");
    if (folder.empty()) {
        state.SkipWithError("MODE13_PERF_CASES does not name a folder holding huge-faces");
        return;
    }
    if (!start_headless_viewer(state, folder)) {
        return;
    }
    ViewState view = start_view;
    oracle_passes(state, view);
    count_faces(state, scene_faces());
    stop_headless_viewer();
}
BENCHMARK(BM_huge_faces_pass_oracle);

}  // namespace
}  // namespace mode13::bench
