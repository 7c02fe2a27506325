/*
 * Gives the benchmarks their common setup: context lines about the machine, the render thread
 * count, and a viewer that runs without a display. A viewer benchmark calls start_headless_viewer,
 * which clears the headless platform, installs a frame sink and then starts on a folder; it runs
 * its passes only when that gave true, and ends with stop_headless_viewer. The folder is either
 * the demo character, written on first use, or a speed case found through the environment. The
 * viewer, sink and picture are global state, so one benchmark's setup has to be undone before the
 * next one's.
 */
#include "bench/bench_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "bench/machine.h"
#include "render/render_state.h"
#include "driver/viewer.h"
#include "math/matrix.h"
#include "platform/headless.h"
#include "render/render_threads.h"
#include "tools/commands.h"

namespace mode13::bench {

namespace {

// The processor by the name it gives, beside Google Benchmark's own
// context (cores, clock, caches, load average).
const bool machine_named = [] {
    // Runs during static initialization, before main, so the load average is taken before the
    // benchmarks add to it.
    benchmark::AddCustomContext("processor", processor_name());
    benchmark::AddCustomContext("usable_cores", std::to_string(usable_cores()));
    benchmark::AddCustomContext("load_average_at_start", load_average());
    return true;
}();

}  // namespace

void thread_counts(benchmark::internal::Benchmark* b) {
    for (int threads : {1, 2, 4, 8, 0}) {
        b->Arg(threads);
    }
}

void use_threads(benchmark::State& state, int argument_index) {
    const int asked = static_cast<int>(state.range(argument_index));
    set_render_threads(asked);
    state.counters["threads"] = render_threads();
    if (asked == 0) {
        state.SetLabel("default: chosen frame by frame");
    }
}

namespace {

struct ScratchFolder {
    std::filesystem::path path;
    ~ScratchFolder() {
        if (!path.empty()) {
            // With an error code, a failed removal does not throw out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

}  // namespace

const std::filesystem::path& demo_folder() {
    static ScratchFolder folder = [] {
        ScratchFolder f;
        // The process id keeps benchmarks running at the same time out of each other's folders.
        f.path = std::filesystem::temp_directory_path() / ("mode13-bench-demo-" + std::to_string(getpid()));
        const std::string dir = f.path.string();
        if (demo_command(f.path) != 0) {
            std::fprintf(stderr, "cannot write the demo character into %s\n", dir.c_str());
            std::exit(1);
        }
        return f;
    }();
    return folder.path;
}

std::filesystem::path perf_case(const std::string& name) {
    const char* root = std::getenv("MODE13_PERF_CASES");
    if (root == nullptr) {
        return {};
    }
    const std::filesystem::path dir = std::filesystem::path(root) / name;
    return std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

bool start_perf_case_viewer(benchmark::State& state, const std::string& name) {
    const std::filesystem::path folder = perf_case(name);
    if (folder.empty()) {
        state.SkipWithError(("MODE13_PERF_CASES does not name a folder holding " + name).c_str());
        return false;
    }
    return start_headless_viewer(state, folder);
}

namespace {
std::vector<uint8_t> shown_frame(screen_size);
}

bool start_headless_viewer(benchmark::State& state, const std::filesystem::path& folder) {
    headless_reset();
    headless_set_frame_sink([](std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size>) {
        std::memcpy(shown_frame.data(), frame.data(), frame.size());
    });
    if (auto error = start_viewer(folder)) {
        state.SkipWithError(format_fault(*error).c_str());
        return false;
    }
    return true;
}

void stop_headless_viewer() {
    stop_viewer();
    character_scene.reset();
    headless_reset();
}

void set_bench_picture() {
    picture_pixels.resize(screen_size);
    for (int i = 0; i < screen_size; ++i) {
        // Steps of 3 across and 7 down, kept modulo 256: column 1 of row 1 gives 10, and column
        // 319 of row 0 gives 957, stored as 189.
        picture_pixels[static_cast<size_t>(i)] = static_cast<uint8_t>((i % 320) * 3 + (i / 320) * 7);
    }
}

}  // namespace mode13::bench
