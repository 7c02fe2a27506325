// Whole passes of the frame loop on the headless machine.
#include <benchmark/benchmark.h>

#include "assets/pcx.h"
#include "math/angle.h"
#include "render/render_state.h"
#include "render/scene.h"

namespace {

void BM_background_pass(benchmark::State& state) {
    using namespace mode13;
    build_sine_table();
    picture_pixels.assign(picture_size, 7);
    create_depth_buffer();
    clear_depth_buffer();
    for (auto _ : state) {
        draw_scene(1200, 90, 0, 0, 1, nullptr, draw_mode_textured);
        advance_depth_bias();
        benchmark::DoNotOptimize(frame_buffer.data());
    }
    release_sine_table();
}
BENCHMARK(BM_background_pass);

}  // namespace

BENCHMARK_MAIN();
