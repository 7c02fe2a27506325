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
// face took at each and how much it strays from frame to frame, the run's
// time so far and what tries of other counts have lost in it.
struct ThreadChooser {
    static constexpr int max_steps = 10;  // 1, 2, 4, ..., 256
    int steps = 1;                        // counts to pick among: count[0 .. steps)
    int count[max_steps] = {1};
    double per_face[max_steps] = {};  // smoothed ns a face at each count; 0: not measured
    double spread[max_steps] = {};    // smoothed |frame - per_face| / per_face at each count
    int settled = 0;                  // the step frames are drawn at
    int trying = -1;                  // the step the next frame tries, or -1
    double run_ns = 0;                // every frame's time so far
    double lost_ns = 0;               // what tries and counts sent back took beyond the count kept
    int gap = 1;                      // settled frames between tries
    int frames_to_try = 1;            // settled frames left before the next try
    int came_from = -1;               // the step kept before the last tries won, while on probation
    int probation = 0;                // settled frames of probation left
    double probation_lost_ns = 0;     // what they took beyond came_from's time
    static constexpr int probation_frames = 4;
    double least_frame_ns = 0;  // least_frame_to_share_ns when made
    // Tries are made only while what they lost, and what the next one may
    // lose, stays within this part of the run's time. With every core busy
    // a try may lose a time slice of the machine's, waiting for a woken
    // thread to get a core: some milliseconds whatever the frame, taken as
    // this many times least_frame_ns (0.25 ms at the default, so that the
    // first try comes after 25 ms of a run).
    static constexpr double budget = 0.01;
    static constexpr double risk_of_least_frame = 1.0;
    // Nor before the run has taken this many frames' time.
    static constexpr double frames_before_try = 1;
};

// The least a frame must take on one thread for the chooser to try more
// threads: the demo's frames, some tens of microseconds, lose more to
// waking threads and handing the work over than sharing them can save
// (measured with the benchmarks; see docs/performance.md).
extern double least_frame_to_share_ns;

// A chooser for up to most threads, at one thread.
ThreadChooser make_thread_chooser(int most);
// The count the next frame is drawn with.
inline int chooser_count(const ThreadChooser& c) { return c.count[c.trying >= 0 ? c.trying : c.settled]; }
// Takes in the time of a frame of faces faces drawn at chooser_count(c),
// and moves on to the next frame's count; a pure function of the times fed.
// Frames are drawn at the settled count, its time a face smoothed by an
// eighth a frame. A try draws one frame at the next count up; it
// wins when that frame is clearly faster than the settled count's time
// (beyond twice its spread, at least 5 %), give or take what waking threads
// that slept may add (0.2 ms, at most a tenth of the frame), and otherwise
// loses, having cost a single frame. A count that wins becomes the settled
// count and the next frame tries the count above, so that a frame large
// enough climbs to every core in a few frames. Each try needs
// the one-thread time of a frame to be at least least_frame_ns, and what
// tries have lost so far together with the next one's risk to be within
// budget of the run's time: the first try comes once the run has taken
// frames_before_try frames' time and 100 times least_frame_ns (25 ms at
// the default), and a lost try puts the next off until the run has made
// it back a hundred times over, and doubles the frames between tries (up
// to 64). A count that won is on probation for probation_frames frames
// against the count kept before: a frame clearly slower than that count's
// time, or a loss over the probation, sends it back. A settled count whose
// time has grown clearly beyond that of a count below (the load came)
// moves to the fastest such count at once.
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
