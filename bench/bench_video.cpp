// A loop of 29 frames at scale 4 (1280 x 800) made into each animated
// kind: the GIF, and the videos of render --video and F10 through the
// same writers, the encoder program included.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "bench/bench_support.h"
#include "driver/viewer.h"
#include "outputs/image_writers.h"
#include "outputs/video_writer.h"

namespace mode13::bench {
namespace {

struct Loop {
    std::vector<uint8_t> frames;  // 29 frames of 64000 indices
    std::array<uint8_t, palette_size> dac{};
};

// The demo's loop from the start view, with the picture's palette.
const Loop& demo_loop(benchmark::State& state) {
    // Kept for the whole process, so the frames are drawn once, outside the timed loops, and
    // shared by the GIF and video benchmarks. If the viewer cannot start, the frames stay empty,
    // the state is marked skipped and the next call tries again.
    static Loop loop;
    if (loop.frames.empty() && start_headless_viewer(state, demo_folder())) {
        loop.frames = draw_loop_frames(start_view);
        stop_headless_viewer();
        std::ifstream file(demo_folder() / "title2.pcx", std::ios::binary);
        const std::vector<uint8_t> pcx((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
        for (size_t i = 0; i < palette_size; ++i) {
            // The palette is the last palette_size bytes of the PCX file, so it is indexed back
            // from the end. Shifting by 2 turns 8-bit levels into 6-bit ones: 255 becomes 63 and
            // 128 becomes 32.
            loop.dac[i] = static_cast<uint8_t>(pcx[pcx.size() - palette_size + i] >> 2);
        }
    }
    return loop;
}

// A view into the loop's own bytes, not a copy: f must be below frames.size() / screen_size, and
// frame 2 starts at byte 128000.
std::span<const uint8_t, screen_size> frame_of(const Loop& loop, size_t f) {
    return std::span<const uint8_t, screen_size>(loop.frames.data() + f * screen_size, screen_size);
}

constexpr ImageShape shape{4, false};

void BM_LoopGif(benchmark::State& state) {
    // If the demo could not be shown, the state is already skipped and the timed loop below runs
    // no iterations.
    const Loop& loop = demo_loop(state);
    size_t size = 0;
    for (auto _ : state) {
        // A fresh buffer for each iteration, so bytes.size() is the size of one file.
        std::vector<uint8_t> bytes;
        GifWriter gif;
        gif_start_in_memory(gif, bytes, "loop.gif", 3000, shape);
        for (size_t f = 0; f < loop.frames.size() / screen_size; ++f) {
            gif_add_frame(gif, shape_frame(frame_of(loop, f), shape), loop.dac);
        }
        gif_close(gif);
        // Read after gif_close, so whatever closing appends is counted too.
        size = bytes.size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LoopGif)->Unit(benchmark::kMillisecond);

// Argument: the VideoFormat.
void BM_LoopVideo(benchmark::State& state) {
    const Loop& loop = demo_loop(state);
    const auto format = static_cast<VideoFormat>(state.range(0));
    state.SetLabel(video_format_name(format));
    set_video_encoder_program(MODE13_VIDEO_ENCODER);
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        VideoWriter video;
        if (auto error = video_start(video, format, "loop", shape, RateFraction{29, 2})) {
            state.SkipWithError(format_fault(*error).c_str());
            // SkipWithError does not leave the loop by itself, so the function has to return.
            return;
        }
        for (size_t f = 0; f < loop.frames.size() / screen_size; ++f) {
            video_add_frame(video, frame_of(loop, f), loop.dac);
        }
        if (auto error = video_finish(video, bytes)) {
            state.SkipWithError(format_fault(*error).c_str());
            return;
        }
        size = bytes.size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LoopVideo)
    ->Arg(static_cast<int>(VideoFormat::mp4))
    ->Arg(static_cast<int>(VideoFormat::webm))
    ->Arg(static_cast<int>(VideoFormat::webp))
    ->Arg(static_cast<int>(VideoFormat::apng))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();  // the encoder program's time is the run's

}  // namespace
}  // namespace mode13::bench
