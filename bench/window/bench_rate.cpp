// mode13 --rate above the display's refresh: the viewer's frame loop on the
// window machine, paced at a rate of passes a second, timed over whole runs
// of the loop (at or below the refresh a pass runs at every refresh, and
// the animation steps every few passes). SDL's dummy
// video driver stands in for the display (it waits for no refresh), so
// the pacing alone sets the rate; the counter passes_per_second is the
// rate reached between the first pass and the last (the first waits for
// none before it), which should be the rate asked for.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "demo_character/demo.h"
#include "driver/viewer.h"
#include "platform/sdl_window.h"

namespace {

using namespace mode13;

// The demo character in a scratch folder, removed at exit.
struct DemoFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("mode13-rate-bench-" + std::to_string(getpid()));
    DemoFolder() {
        std::filesystem::create_directories(path);
        const demo::CharacterFiles files = demo::demo_character();
        std::ofstream(path / character_mesh_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(files.mesh.data()), static_cast<std::streamsize>(files.mesh.size()));
        std::ofstream(path / character_script_file, std::ios::binary) << files.script;
        std::ofstream(path / picture_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(files.picture.data()),
                   static_cast<std::streamsize>(files.picture.size()));
    }
    ~DemoFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const DemoFolder& demo_folder() {
    static const DemoFolder folder;
    return folder;
}

// One iteration: start-up, a second's worth of passes at the rate (the
// argument, in hundredths of a pass a second), shutdown.
void BM_paced_loop(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0)) / 100.0;
    const long passes = static_cast<long>(rate);
    set_animation_rate(rate);
    for (auto _ : state) {
        if (auto error = run_viewer(demo_folder().path, passes)) {
            state.SkipWithError(format_fault(*error).c_str());
            break;
        }
    }
    set_animation_rate(0.0);
    state.counters["passes_per_second"] =
        benchmark::Counter(static_cast<double>(passes - 1) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_paced_loop)
    ->ArgName("rate_x100")
    ->Arg(12000)
    ->Arg(24000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // No display: SDL's dummy driver, unless the caller names another.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
