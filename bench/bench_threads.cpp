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
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "driver/viewer.h"
#include "math/angle.h"
#include "render/render_threads.h"

namespace mode13::bench {
namespace {

// The first "model name" line of /proc/cpuinfo, or "unknown".
std::string processor_name() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                return line.substr(line.find_first_not_of(' ', colon + 1));
            }
        }
    }
    return "unknown";
}

// The three load averages of /proc/loadavg.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Named in the output's context, before any benchmark runs.
const bool context_added = [] {
    benchmark::AddCustomContext("processor", processor_name());
    benchmark::AddCustomContext("load average at start", load_average());
    benchmark::AddCustomContext("usable cores", std::to_string(usable_cores()));
    return true;
}();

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

// A run of frames of a million small faces, the same way. A real run is
// one sequence of frames from a chooser that starts at one thread, and at
// tens of milliseconds a frame a benchmark draws only a few dozen: so each
// iteration is a whole run of run_frames frames from a fresh chooser, its
// tries and their losses included, and the time given is the run's.
void BM_small_faces_busy(benchmark::State& state) {
    constexpr int run_frames = 40;
    const bool busy = state.range(1) != 0;
    build_sine_table();
    reset_render_state();
    set_bench_picture();
    create_depth_buffer();
    clear_depth_buffer();
    const SmallFaceScene scene = make_small_face_scene(1000000);
    double counts = 0;
    {
        const std::unique_ptr<BusyCores> cores = busy ? std::make_unique<BusyCores>() : nullptr;
        for (auto _ : state) {
            set_threads(state.range(0));
            for (int frame = 0; frame < run_frames; ++frame) {
                counts += threads_for_frame();
                prepare_frame();
                draw_mesh_objects(scene.items);
                advance_depth_bias();
                benchmark::DoNotOptimize(frame_buffer.data());
            }
        }
        label_load(state, busy);
    }
    state.counters["mean_threads"] =
        benchmark::Counter(counts / run_frames, benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] = benchmark::Counter(run_frames, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(scene.faces) * run_frames,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    reset_render_state();
    release_sine_table();
    set_render_threads(0);
}
BENCHMARK(BM_small_faces_busy)
    ->ArgNames({"threads", "busy"})
    ->ArgsProduct({{1, 0, -1}, {1, 0}})
    ->Iterations(1)
    ->Repetitions(3)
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
