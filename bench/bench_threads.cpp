// The render threads: handing work over and back, and the default thread
// count against one thread while every core is kept busy by processes of
// the benchmark's own, on the demo pass and on runs of a million small
// faces a frame.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/machine.h"
#include "driver/viewer.h"
#include "math/angle.h"
#include "render/project.h"
#include "render/render_threads.h"

namespace mode13::bench {
namespace {

// One process for each usable core, each spinning until it is killed when
// this is destroyed (or, should the benchmark die first, when its parent
// does).
struct BusyCores {
    std::vector<pid_t> children;
    BusyCores() {
        for (int i = 0; i < usable_cores(); ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;) {
                    asm volatile("" ::: "memory");
                }
            }
            if (pid > 0) {
                children.push_back(pid);
            }
        }
    }
    ~BusyCores() {
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
        }
        for (pid_t pid : children) {
            waitpid(pid, nullptr, 0);
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
};

// The threads argument: 1, 0 for the default, -1 for every usable core.
void set_threads(int64_t argument) {
    set_render_threads(argument < 0 ? usable_cores() : static_cast<int>(argument));
}

void label_load(benchmark::State& state, bool busy) {
    state.SetLabel(std::string(busy ? "every core busy" : "idle") + ", threads " +
                   (render_threads_chosen() ? "default" : std::to_string(render_threads())) + ", load " +
                   load_average());
}

// The viewer's pass over the demo character, at one thread (1), the
// default count (0) or every core (-1), with every core busy or not.
void BM_demo_pass_busy(benchmark::State& state) {
    set_threads(state.range(0));
    const bool busy = state.range(1) != 0;
    if (!start_headless_viewer(state, demo_folder())) {
        return;
    }
    ViewState view = start_view;
    double counts = 0;
    {
        const std::unique_ptr<BusyCores> cores = busy ? std::make_unique<BusyCores>() : nullptr;
        for (auto _ : state) {
            counts += threads_for_frame();
            run_pass(view);
        }
        label_load(state, busy);
    }
    state.counters["mean_threads"] = benchmark::Counter(counts, benchmark::Counter::kAvgIterations);
    stop_headless_viewer();
    set_render_threads(0);
}
BENCHMARK(BM_demo_pass_busy)
    ->ArgNames({"threads", "busy"})
    ->ArgsProduct({{1, 0, -1}, {1, 0}})
    ->MinWarmUpTime(0.1)
    ->UseRealTime();

// Draws a frame of the scene as the viewer does.
void draw_small_faces_frame(const SmallFaceScene& scene) {
    prepare_frame();
    draw_mesh_objects(scene.items);
    advance_depth_bias();
    benchmark::DoNotOptimize(frame_buffer.data());
}

// Sets up the render state for a scene of small faces, and puts it back.
struct SmallFaceState {
    SmallFaceScene scene;
    explicit SmallFaceState(size_t faces) {
        build_sine_table();
        reset_render_state();
        set_bench_picture();
        create_depth_buffer();
        clear_depth_buffer();
        scene = make_small_face_scene(faces);
    }
    ~SmallFaceState() {
        reset_render_state();
        release_sine_table();
        set_render_threads(0);
    }
    SmallFaceState(const SmallFaceState&) = delete;
    SmallFaceState& operator=(const SmallFaceState&) = delete;
};

// A real run is one sequence of frames from a chooser that starts at one
// thread, and at tens of milliseconds a frame a benchmark draws only a few
// dozen: so each run below is a whole run of run_frames frames from a fresh
// chooser, its tries and their losses included.
constexpr int run_frames = 40;

// Gives the threads drawn with, summed over a run at the threads argument.
double draw_run(const SmallFaceScene& scene, int64_t threads) {
    set_threads(threads);
    double counts = 0;
    for (int frame = 0; frame < run_frames; ++frame) {
        counts += threads_for_frame();
        draw_small_faces_frame(scene);
    }
    return counts;
}

// Runs of a million small faces a frame, the same way; an iteration is a
// run, and the time given is the run's.
void BM_small_faces_busy(benchmark::State& state) {
    const bool busy = state.range(1) != 0;
    const SmallFaceState faces(1000000);
    double counts = 0;
    {
        const std::unique_ptr<BusyCores> cores = busy ? std::make_unique<BusyCores>() : nullptr;
        for (auto _ : state) {
            counts += draw_run(faces.scene, state.range(0));
        }
        label_load(state, busy);
    }
    state.counters["mean_threads"] =
        benchmark::Counter(counts / run_frames, benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] = benchmark::Counter(run_frames, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces.scene.faces) * run_frames,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_small_faces_busy)
    ->ArgNames({"threads", "busy"})
    ->ArgsProduct({{1, 0, -1}, {1, 0}})
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

// With every core busy, where the machine's placing of this process among
// the busy ones makes a run's time vary twofold from one second to the
// next: a run at one thread and a run at the default count in turn, each
// iteration both, so that both meet the same placings. default_over_one is
// the default runs' time over the one-thread runs'.
void BM_small_faces_busy_pairs(benchmark::State& state) {
    const SmallFaceState faces(1000000);
    const BusyCores cores;
    double one = 0, chosen = 0, counts = 0;
    for (auto _ : state) {
        const bool default_first = state.iterations() % 2 != 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool at_default = (turn == 0) == default_first;
            const auto start = std::chrono::steady_clock::now();
            const double drawn = draw_run(faces.scene, at_default ? 0 : 1);
            const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            (at_default ? chosen : one) += took;
            if (at_default) {
                counts += drawn;
            }
        }
    }
    label_load(state, true);
    const double runs = static_cast<double>(state.iterations());
    state.counters["one_thread_ms_a_frame"] = one / runs / run_frames;
    state.counters["default_ms_a_frame"] = chosen / runs / run_frames;
    state.counters["default_over_one"] = chosen / one;
    state.counters["mean_threads"] = counts / runs / run_frames;
}
BENCHMARK(BM_small_faces_busy_pairs)->Iterations(8)->UseRealTime();

// Runs as the programs draw them, short and long: a run at one thread and
// a run at the default in turn, each from a fresh chooser, pairs of them,
// on the demo character, 10^5 and 10^6 small faces and the huge-faces speed
// case, idle or with every core busy. default_over_one is the default
// runs' time over the one-thread runs'. A run's first frame starts no
// thread; its threads, once started, are kept for the runs after (as the
// whole-process runs of the tool measure their start).
template <class Draw>
void run_pairs(benchmark::State& state, int frames, bool busy, Draw draw) {
    double one = 0, chosen = 0, counts = 0;
    {
        const std::unique_ptr<BusyCores> cores = busy ? std::make_unique<BusyCores>() : nullptr;
        for (auto _ : state) {
            const bool default_first = state.iterations() % 2 != 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool at_default = (turn == 0) == default_first;
                set_threads(at_default ? 0 : 1);
                const auto start = std::chrono::steady_clock::now();
                double drawn = 0;
                for (int frame = 0; frame < frames; ++frame) {
                    drawn += threads_for_frame();
                    draw();
                }
                const double took =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                (at_default ? chosen : one) += took;
                if (at_default) {
                    counts += drawn;
                }
            }
        }
        label_load(state, busy);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["one_thread_ms_a_run"] = one / runs;
    state.counters["default_ms_a_run"] = chosen / runs;
    state.counters["default_over_one"] = chosen / one;
    state.counters["mean_threads"] = counts / runs / frames;
    set_render_threads(0);
}

// Scenes: 0 the demo, 1 10^5 small faces, 2 10^6, 3 huge faces.
void BM_run_pairs(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    const bool busy = state.range(2) != 0;
    if (scene == 1 || scene == 2) {
        const SmallFaceState faces(scene == 1 ? 100000 : 1000000);
        run_pairs(state, frames, busy, [&] { draw_small_faces_frame(faces.scene); });
        return;
    }
    if (!(scene == 0 ? start_headless_viewer(state, demo_folder())
                     : start_perf_case_viewer(state, "huge-faces"))) {
        return;
    }
    ViewState view = start_view;
    run_pairs(state, frames, busy, [&] { run_pass(view); });
    stop_headless_viewer();
}
BENCHMARK(BM_run_pairs)
    ->ArgNames({"scene", "frames", "busy"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 10, 30, 100, 300}, {0, 1}})
    ->Iterations(4)
    ->UseRealTime();

// A frame shared by every core, each of the two ways and the way chosen
// (0 chosen, 1 by bands, 2 by targets), on small faces in layers over the
// screen (10^4 in its middle, 10^5 and 10^6 over all of it) and on 4,096
// faces of 10 pixels spread over it (faces 0): the few faces for the
// pixels they cover that bands are kept for.
void BM_shared_ways(benchmark::State& state) {
    const size_t faces = static_cast<size_t>(state.range(0));
    const SmallFaceState face_state(faces == 0 ? 1 : faces);
    const SmallFaceScene sparse = faces == 0 ? make_sized_triangle_scene(4096, 10.0) : SmallFaceScene{};
    const SmallFaceScene& scene = faces == 0 ? sparse : face_state.scene;
    set_render_threads(usable_cores());
    share_frames_by = static_cast<ShareBy>(state.range(1));
    for (auto _ : state) {
        draw_small_faces_frame(scene);
    }
    share_frames_by = ShareBy::chosen;
    label_load(state, false);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(scene.faces),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_shared_ways)
    ->ArgNames({"faces", "way"})
    ->ArgsProduct({{0, 10000, 100000, 1000000}, {0, 1, 2}})
    ->UseRealTime();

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
