// The threads that draw a frame together: a pool started once and kept, so
// that handing a frame's work over costs microseconds, not a thread start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mode13 {

// The most threads a frame is drawn with.
constexpr int max_render_threads = 256;

// How many threads draw each frame; 0, the default, stands for one per core
// of the machine, and counts above max_render_threads are taken as that.
// The frames are the same bytes for every count.
void set_render_threads(int count);
// The count in force, at least 1.
int render_threads();

// The value of a --threads option as the programs take it: a whole number
// from 0 (one thread per core) to max_render_threads. Sets the render
// threads, or gives the message for a value that is not such a number.
std::optional<std::string> set_render_threads_option(std::string_view value);

// Runs task(context, i) for every i in 0 .. count - 1 (count at most
// 65535) and returns when all have finished. The calling thread and the
// pool's render_threads() - 1 threads, which start at the first call that
// needs them and are kept, take the indices one at a time in rising order,
// each index once, whichever thread is free first. Only one thread at a
// time may call it.
void run_on_render_threads(int count, void (*task)(void* context, int index), void* context);

}  // namespace mode13
