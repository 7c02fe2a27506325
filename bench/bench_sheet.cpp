// The demo's sprite sheet: 8 directions of frames 1 to 29 at scale 1, made
// in memory as mode13-tool sheet makes it, and then its PNG.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "driver/viewer.h"
#include "tools/sheet_png.h"

namespace mode13::bench {
namespace {

void BM_demo_sheet(benchmark::State& state) {
    use_threads(state, 0);
    if (!start_headless_viewer(state, demo_folder())) {
        return;
    }
    const SheetOptions options;
    Sheet sheet;
    std::vector<uint8_t> png;
    for (auto _ : state) {
        if (auto error = make_sheet(options, palette_shown(), "demo.png", sheet)) {
            state.SkipWithError(error->fault.c_str());
            break;
        }
        if (state.range(1) != 0 && encode_sheet_png("demo.png", sheet, png)) {
            state.SkipWithError("the PNG could not be made");
            break;
        }
        benchmark::DoNotOptimize(sheet.pixels.data());
    }
    state.counters["cells"] = static_cast<double>(sheet.rows * sheet.columns);
    state.counters["png_bytes"] = static_cast<double>(png.size());
    stop_headless_viewer();
}
BENCHMARK(BM_demo_sheet)
    ->ArgNames({"threads", "png"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace mode13::bench
