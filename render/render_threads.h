// The threads that draw a frame together: a pool whose threads start when a
// frame first needs them and are kept, so that handing a frame's work over
// costs microseconds, not a thread start; and, for the default count, a
// choice made frame by frame from measured times of how many threads to use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mode13 {

// The most threads a frame is drawn with.
constexpr int max_render_threads = 256;

// How many threads draw each frame. 0, the default, lets each frame's count
// be chosen from the times of the frames before (choose_thread_count),
// between one and the cores this process may run on; counts above
// max_render_threads are taken as that. Setting it forgets the times
// measured so far. The frames are the same bytes for every count.
void set_render_threads(int count);
// The count set, or for the default the most a frame may be drawn with (the
// cores this process may run on, at most max_render_threads); at least 1.
int render_threads();
// Whether the count is the default's, chosen frame by frame.
bool render_threads_chosen();

// The cores this process may run on (its affinity mask), at least 1.
int usable_cores();

// The value of a --threads option as the programs take it: a whole number
// from 0 (chosen frame by frame, up to one thread per core) to
// max_render_threads. Sets the render threads, or gives the message for a
// value that is not such a number.
std::optional<std::string> set_render_threads_option(std::string_view value);

// The count the next shared frame is drawn with: the count set, or the
// chooser's count for the default.
int threads_for_frame();
// Tells the chooser that a shared frame of faces faces took nanoseconds when drawn
// on threads threads (what threads_for_frame gave). Ignored unless the
// count is the default's.
void shared_frame_drawn(int threads, int64_t nanoseconds, int64_t faces);

// What the chooser knows: the counts it picks among, the smoothed time a
// face took at each and how much it strays from frame to frame, and when it
// next tries another count.
struct ThreadChooser {
    static constexpr int max_steps = 10;  // 1, 2, 4, ..., 256
    int steps = 1;                        // counts to pick among: count[0 .. steps)
    int count[max_steps] = {1};
    double per_face[max_steps] = {};  // smoothed ns a face at each count; 0: not measured
    double spread[max_steps] = {};    // smoothed |frame - per_face| / per_face at each count
    int settled = 0;                  // the step frames are drawn at
    int trying = -1;                  // the step the next frame tries, or -1
    int gap = 1;                      // settled frames between tries
    int frames_to_try = 1;            // settled frames left before the next try
    double settled_ns = 0;            // time drawn at the settled count since it was settled
    static constexpr double settled_before_try_ns = 1e6;  // the least of that before a try
    double owed_ns = 0;               // time lost to tries still to be drawn back
    int next_way = 1;                 // the way the next try goes: +1 up, -1 down, 0 to one thread
    static constexpr int frames_a_try = 2;
    int tried_frames = 0;  // frames of the try drawn so far
    double lost_ns = 0;    // what they took beyond the settled count's time
    static constexpr int probation_frames = 8;
    static constexpr double probation_ns = 20e6;
    int came_from = -1;            // the step kept before the last tries won, while on probation
    int probation = 0;             // settled frames of probation left
    double probation_left_ns = 0;  // settled time of probation left
    double probation_lost_ns = 0;  // what they took beyond came_from's time
};

// A chooser for up to most threads, at one thread, to try two once that
// has drawn for settled_before_try_ns.
ThreadChooser make_thread_chooser(int most);
// The count the next frame is drawn with.
inline int chooser_count(const ThreadChooser& c) { return c.count[c.trying >= 0 ? c.trying : c.settled]; }
// What waking threads that slept may add to a frame, beyond its noise.
constexpr double waking_allowance_ns = 200000;
// Takes in the time of a frame drawn at chooser_count(c) and moves on to
// the next frame's count. Frames are drawn at the settled count, whose time
// a face is smoothed slowly; once it has been drawn for settled_before_try_ns,
// up to two frames try a count one step up, one step down or one thread.
// A frame is clearly slower than a count's time when it takes more than
// that time stretched by three times the count's spread (at least 5 %) and
// the waking allowance; clearly faster when it takes less than the time
// shrunk by the same margin. The try's first frame wakes threads that may
// have slept: clearly slower, it ends the try as lost; clearly faster, as
// won; else the second frame is judged by its plain time a face. The count
// tried that wins becomes the settled one at once, on probation against
// the count last kept through one, and the next try goes the same way: when
// the probation's frames have together lost more than that count's margin
// of a frame, or lost at all after probation_frames frames and probation_ns,
// that count comes back. What a lost try or a failed probation lost is to
// be made back a hundred times over by the settled frames before the next
// try (so tries cost about 1 % of the time), and each loss doubles the
// frames between tries, up to 64.
void choose_thread_count(ThreadChooser& c, int64_t nanoseconds, int64_t faces);

// Runs task(context, i) for every i in 0 .. count - 1 (count at most
// 65535) and returns when all have finished. The calling thread and
// threads - 1 of the pool's threads (started the first time they are
// needed, and kept) take the indices one at a time in rising order, each
// index once, whichever thread is free first; the pool's other threads go
// on sleeping. Only one thread at a time may call it.
void run_on_threads(int threads, int count, void (*task)(void* context, int index), void* context);
// run_on_threads at render_threads().
void run_on_render_threads(int count, void (*task)(void* context, int index), void* context);

}  // namespace mode13
