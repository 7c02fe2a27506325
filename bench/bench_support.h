// What the benchmarks share: the thread counts they run at, the demo
// character written to a scratch folder, scenes of many small faces, a
// frame sink standing in for the display, and the oracle renderer they are
// timed against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "bench/face_scenes.h"
#include "render/project.h"
#include "render/render_state.h"
#include "tests/oracle/oracle.h"

namespace mode13::bench {

// The thread counts every threaded benchmark runs at: 1, 2, 4, 8, and 0
// for all the machine's cores.
void thread_counts(benchmark::internal::Benchmark* b);
// Sets the render threads from the benchmark's argument of that name and
// labels the run with the count in force.
void use_threads(benchmark::State& state, int argument_index);

// The demo character, written once into a scratch folder removed at exit.
const std::filesystem::path& demo_folder();
// A folder of the speed cases (from MODE13_PERF_CASES) holding name, or
// empty when the variable is not set or the folder is missing.
std::filesystem::path perf_case(const std::string& name);

// Starts the viewer on the headless machine from folder (every pass's frame
// is copied out, as a display would take it); false, with the benchmark
// skipped, when the folder cannot be shown.
bool start_headless_viewer(benchmark::State& state, const std::filesystem::path& folder);
void stop_headless_viewer();
// start_headless_viewer on the speed case name (perf_case); false, with the
// benchmark skipped, when there is none.
bool start_perf_case_viewer(benchmark::State& state, const std::string& name);

// A picture whose neighbouring texels differ, for the frame to draw over.
void set_bench_picture();

// The oracle renderer's canvas, a copy of the renderer's frame, depths and
// bias now, over the same picture.
inline oracle::Canvas oracle_canvas() { return oracle::Canvas{frame_buffer, depth_buffer, picture_pixels, depth_bias}; }

}  // namespace mode13::bench
