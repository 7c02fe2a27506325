#include "render/render_threads.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace mode13 {

namespace {

// A thread with nothing to do looks for a change this long before it
// sleeps: the next piece of work follows within a frame in a few
// microseconds and the next frame's first within some tens, and a thread
// still awake takes it at once instead of waiting to be woken. Past that it
// sleeps until woken, so an idle pool costs nothing. (Measured with the
// benchmarks against 20 and 100 µs; see docs/performance.md.)
constexpr auto look_before_sleeping = std::chrono::microseconds(50);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits until value differs from old and gives the new value: it looks for
// a while, then sleeps on the value until it is told of a change. asleep
// is set while it may sleep, so that whoever changes the value makes the
// call that wakes it only then (see wake).
template <class T>
T wait_for_change(const std::atomic<T>& value, T old, std::atomic<bool>& asleep) {
    const auto until = std::chrono::steady_clock::now() + look_before_sleeping;
    for (int i = 1;; ++i) {
        const T now = value.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) {
            break;
        }
        pause();
    }
    for (;;) {
        // Either the changer sees asleep and wakes the value, or this load
        // sees its change: both are sequentially consistent.
        asleep.store(true, std::memory_order_seq_cst);
        T now = value.load(std::memory_order_seq_cst);
        if (now == old) {
            value.wait(old, std::memory_order_acquire);
            now = value.load(std::memory_order_acquire);
        }
        asleep.store(false, std::memory_order_relaxed);
        if (now != old) {
            return now;
        }
    }
}

// After a change of value (made sequentially consistent): wakes its waiter
// if it may be asleep. A waiter still looking needs no call into the
// system.
template <class T>
void wake(std::atomic<T>& value, const std::atomic<bool>& asleep) {
    if (asleep.load(std::memory_order_seq_cst)) {
        value.notify_one();
    }
}

// The number of the piece a pool thread is woken for, alone on its cache
// line so that waking one thread does not disturb the others.
struct alignas(64) WakeWord {
    std::atomic<uint32_t> piece{0};
    std::atomic<bool> asleep{false};
};

// A pool of threads that take part in the pieces of work the caller hands
// over. Each thread sleeps on a word of its own, and a piece wakes only the
// threads it is given, so a frame drawn on fewer threads leaves the rest
// asleep. The indices of a piece are handed out one at a time, to the
// caller and to whichever woken thread is awake, so a thread the machine
// has taken away for a while holds up only the index it took. The piece is
// over when every index has run, whether or not every woken thread has
// come to it.
//
// claim holds the piece's number (high 32 bits), its index count (16 bits)
// and the next index to hand out (low 16 bits). A thread takes an index by
// moving claim on by one while it still shows the piece it woke for; a
// thread that comes late, after its piece is over, so takes nothing of the
// next one. Only a thread holding an index reads the piece's task: the
// caller changes the task only when every index has run.
struct Pool {
    std::vector<std::thread> threads;
    std::unique_ptr<WakeWord[]> words = std::make_unique<WakeWord[]>(max_render_threads);
    std::atomic<uint64_t> claim{0};
    uint32_t number = 0;            // the last piece's number; the caller's alone
    std::atomic<uint32_t> done{0};  // indices of the piece run, which the caller sleeps on
    std::atomic<bool> caller_asleep{false};
    void (*task)(void*, int) = nullptr;
    void* context = nullptr;
    int64_t starting_ns = 0;  // time spent starting threads, all told

    // Takes and runs indices of the piece numbered piece until none is left.
    void run_indices(uint32_t piece) {
        uint64_t word = claim.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t count = static_cast<uint32_t>(word >> 16) & 0xFFFF;
            const uint32_t index = static_cast<uint32_t>(word) & 0xFFFF;
            if (static_cast<uint32_t>(word >> 32) != piece || index >= count) {
                return;
            }
            if (!claim.compare_exchange_weak(word, word + 1, std::memory_order_acquire)) {
                continue;
            }
            task(context, static_cast<int>(index));
            if (done.fetch_add(1, std::memory_order_seq_cst) + 1 == count) {
                wake(done, caller_asleep);
            }
            word = claim.load(std::memory_order_acquire);
        }
    }

    void work(size_t slot, uint32_t seen) {
        for (;;) {
            seen = wait_for_change(words[slot].piece, seen, words[slot].asleep);
            run_indices(seen);
        }
    }

    void run(int helpers, int count, void (*piece_task)(void*, int), void* piece_context) {
        // Only as many helpers as there are indices beside the caller's.
        helpers = std::min(helpers, count - 1);
        if (static_cast<int>(threads.size()) < helpers) {
            const auto start = std::chrono::steady_clock::now();
            while (static_cast<int>(threads.size()) < helpers) {
                const size_t slot = threads.size();
                const uint32_t seen = words[slot].piece.load(std::memory_order_relaxed);
                threads.emplace_back([this, slot, seen] { work(slot, seen); });
            }
            starting_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                               .count();
        }
        task = piece_task;
        context = piece_context;
        ++number;
        done.store(0, std::memory_order_relaxed);
        claim.store(uint64_t{number} << 32 | uint64_t{static_cast<uint32_t>(count)} << 16, std::memory_order_release);
        for (int t = 0; t < helpers; ++t) {
            WakeWord& w = words[static_cast<size_t>(t)];
            w.piece.store(number, std::memory_order_seq_cst);
            wake(w.piece, w.asleep);
        }
        run_indices(number);
        const uint32_t all = static_cast<uint32_t>(count);
        for (uint32_t d = done.load(std::memory_order_acquire); d < all;) {
            d = wait_for_change(done, d, caller_asleep);
        }
    }
};

// Kept until the process ends, its threads asleep: the threads are not
// stopped and joined at exit, which could only make exit wait.
Pool& pool = *new Pool;
int requested_threads = 0;
ThreadChooser chooser = make_thread_chooser(1);
bool chooser_made = false;

ThreadChooser& default_chooser() {
    if (!chooser_made) {
        chooser = make_thread_chooser(render_threads());
        chooser_made = true;
    }
    return chooser;
}

}  // namespace

void set_render_threads(int count) {
    requested_threads = std::clamp(count, 0, max_render_threads);
    chooser_made = false;
}

int usable_cores() {
    static const int cores = [] {
#ifdef __linux__
        // The cores this process may run on, which a container or taskset
        // can make fewer than the machine's.
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
            return CPU_COUNT(&set);
        }
#endif
        const unsigned n = std::thread::hardware_concurrency();
        return n > 0 ? static_cast<int>(n) : 1;
    }();
    return cores;
}

int render_threads() { return requested_threads > 0 ? requested_threads : std::min(usable_cores(), max_render_threads); }

bool render_threads_chosen() { return requested_threads == 0; }

std::optional<std::string> set_render_threads_option(std::string_view value) {
    int count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc{} || end != value.data() + value.size() || count < 0 || count > max_render_threads) {
        return "--threads takes a whole number of threads from 0 (chosen frame by frame) to " +
               std::to_string(max_render_threads) + ", not '" + std::string(value) + "'";
    }
    set_render_threads(count);
    return std::nullopt;
}

double least_frame_to_share_ns = 250e3;

ThreadChooser make_thread_chooser(int most) {
    ThreadChooser c;
    c.least_frame_ns = least_frame_to_share_ns;
    most = std::clamp(most, 1, max_render_threads);
    c.steps = 0;
    for (int n = 1; n < most; n *= 2) {
        c.count[c.steps++] = n;
    }
    c.count[c.steps++] = most;
    return c;
}

namespace {

// A count's spread until it has been measured twice.
constexpr double unmeasured_spread = 0.05;

// What waking threads that slept may add to a frame, beyond its noise.
constexpr double waking_allowance_ns = 200000;

// The margin, a part of a count's time, beyond which a frame differs from
// it clearly.
double noise_margin(double spread) { return std::max(2 * spread, 0.05); }

// Whether a frame of ns took clearly longer than expected_ns, a count's
// time with the given spread; waking, what threads that slept may add.
bool clearly_slower(double ns, double expected_ns, double spread, double waking) {
    return ns > expected_ns * (1 + noise_margin(spread)) + waking;
}

// Whether a frame of ns took clearly less than expected_ns, a count's time
// with the given spread, give or take waking.
bool clearly_faster(double ns, double expected_ns, double spread, double waking) {
    return ns < expected_ns * (1 - noise_margin(spread)) + waking;
}

// Takes a frame's time a face into a count's smoothed time and spread:
// slowly, so that the time stays near the mean of frames that now and then
// wait a long time for a thread the machine took away.
void measured(ThreadChooser& c, int step, double per_face) {
    double& smoothed = c.per_face[step];
    double& spread = c.spread[step];
    if (smoothed == 0) {
        smoothed = per_face;
        spread = unmeasured_spread;
        return;
    }
    spread = 0.875 * spread + 0.125 * std::abs(per_face - smoothed) / smoothed;
    smoothed = 0.875 * smoothed + 0.125 * per_face;
}

// A loss of lost (ns): counted against the budget, and the frames before
// the next try doubled.
void put_off(ThreadChooser& c, double lost) {
    c.lost_ns += std::max(lost, 0.0);
    c.gap = std::min(2 * c.gap, 64);
    c.frames_to_try = c.gap;
}

// Starts a try for the next frame when one may be made: a count above the
// settled one, a frame worth sharing, a run long enough, and the budget not
// spent.
void start_try(ThreadChooser& c, double faces) {
    const double one_thread = c.per_face[0] > 0 ? c.per_face[0] : c.per_face[c.settled] * c.count[c.settled];
    if (one_thread * faces < c.least_frame_ns ||
        c.run_ns < ThreadChooser::frames_before_try * c.per_face[c.settled] * faces ||
        c.lost_ns + ThreadChooser::risk_of_least_frame * c.least_frame_ns >
            ThreadChooser::budget * c.run_ns) {
        return;
    }
    if (c.settled + 1 < c.steps) {
        c.trying = c.settled + 1;
    } else {
        c.frames_to_try = 64;  // every core: nothing above to try
    }
}

}  // namespace

void choose_thread_count(ThreadChooser& c, int64_t nanoseconds, int64_t faces) {
    const double ns = static_cast<double>(std::max<int64_t>(nanoseconds, 0));
    const double n_faces = static_cast<double>(std::max<int64_t>(faces, 1));
    const double per_face = ns / n_faces;
    c.run_ns += ns;
    if (c.trying >= 0) {
        const double expected = c.per_face[c.settled] * n_faces;
        const double spread = c.spread[c.settled];
        // One frame decides: it wins when clearly faster, give or take what
        // waking threads that slept may add to it (at most a tenth of the
        // frame). A win on a lucky frame is caught by the probation.
        const double waking = std::min(waking_allowance_ns, 0.1 * expected);
        const bool won = clearly_faster(ns, expected, spread, waking);
        const int tried = c.trying;
        c.trying = -1;
        c.per_face[tried] = per_face;
        c.spread[tried] = unmeasured_spread;
        if (!won) {
            put_off(c, ns - expected);
            return;
        }
        // Faster: settled at once, on probation against the count kept
        // before, and the next frame tries the count above.
        if (c.came_from < 0) {
            c.came_from = c.settled;
        }
        if (c.came_from == tried) {
            c.came_from = -1;
        }
        c.probation = ThreadChooser::probation_frames;
        c.probation_lost_ns = 0;
        c.settled = tried;
        c.gap = 1;
        c.frames_to_try = 1;
        start_try(c, n_faces);
        return;
    }
    measured(c, c.settled, per_face);
    if (c.came_from >= 0) {
        // A count that won its try on a lucky frame shows it in the frames
        // after: one clearly slower than the count kept before, or a loss
        // over them all, sends it back.
        const double before = c.per_face[c.came_from] * n_faces;
        c.probation_lost_ns += ns - before;
        const bool slower = clearly_slower(ns, before, c.spread[c.came_from], 0);
        if (slower || (--c.probation <= 0 && c.probation_lost_ns > 0)) {
            c.settled = c.came_from;
            c.came_from = -1;
            put_off(c, c.probation_lost_ns);
            return;
        }
        if (c.probation <= 0) {
            c.came_from = -1;
        }
    } else {
        // The load came: a count below was measured clearly faster than
        // this one now draws. The fastest of them is drawn next, its time
        // measured afresh. Frames that now and then wait a time slice for a
        // thread stray so far that their margin is capped: 25 % slower on
        // the whole is slower however they stray.
        int best = c.settled;
        const double bar = c.per_face[c.settled] * (1 - std::min(noise_margin(c.spread[c.settled]), 0.25));
        for (int step = 0; step < c.settled; ++step) {
            if (c.per_face[step] > 0 && c.per_face[step] < bar && c.per_face[step] < c.per_face[best]) {
                best = step;
            }
        }
        if (best != c.settled) {
            c.settled = best;
            c.per_face[best] = 0;
            c.frames_to_try = c.gap;
            return;
        }
    }
    if (--c.frames_to_try > 0) {
        return;
    }
    c.frames_to_try = 1;
    start_try(c, n_faces);
}

int threads_for_frame() { return requested_threads > 0 ? requested_threads : chooser_count(default_chooser()); }

void shared_frame_drawn(int threads, int64_t nanoseconds, int64_t faces) {
    if (requested_threads > 0) {
        return;
    }
    // A frame in which the pool started threads is judged without the
    // time the starts took, which later frames do not pay.
    static int64_t started_ns = 0;
    const int64_t starting = pool.starting_ns - started_ns;
    started_ns = pool.starting_ns;
    ThreadChooser& c = default_chooser();
    if (threads == chooser_count(c)) {
        choose_thread_count(c, std::max<int64_t>(nanoseconds - starting, 0), faces);
    }
}

void run_on_threads(int threads, int count, void (*task)(void* context, int index), void* context) {
    threads = std::clamp(threads, 1, max_render_threads);
    if (threads <= 1 || count <= 1) {
        for (int i = 0; i < count; ++i) {
            task(context, i);
        }
        return;
    }
    pool.run(threads - 1, count, task, context);
}

void run_on_render_threads(int count, void (*task)(void* context, int index), void* context) {
    run_on_threads(render_threads(), count, task, context);
}

}  // namespace mode13
