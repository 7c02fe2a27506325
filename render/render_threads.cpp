#include "render/render_threads.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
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
// a while, then sleeps on the value until it is told of a change.
template <class T>
T wait_for_change(const std::atomic<T>& value, T old) {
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
        value.wait(old, std::memory_order_acquire);
        const T now = value.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
    }
}

// A pool of threads that take part in each piece of work the caller hands
// over. The indices of a piece are handed out one at a time, to the caller
// and to whichever pool thread is awake, so a thread the machine has taken
// away for a while holds up only the index it took. The piece is over when
// every index has run, whether or not every pool thread has woken for it.
//
// claim holds the piece's number (high 32 bits), its index count (16 bits)
// and the next index to hand out (low 16 bits). A thread takes an index by
// moving claim on by one while it still shows the piece it woke for; a
// thread that comes late, after its piece is over, so takes nothing of the
// next one. Only a thread holding an index reads the piece's task: the
// caller changes the task only when every index has run.
struct Pool {
    std::vector<std::thread> threads;
    std::atomic<uint64_t> claim{0};
    std::atomic<uint32_t> piece{0};  // the piece's number, which pool threads sleep on
    std::atomic<uint32_t> done{0};   // indices of the piece run, which the caller sleeps on
    void (*task)(void*, int) = nullptr;
    void* context = nullptr;
    std::atomic<bool> stopping{false};

    // Takes and runs indices of the piece numbered number until none is left.
    void run_indices(uint32_t number) {
        uint64_t word = claim.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t count = static_cast<uint32_t>(word >> 16) & 0xFFFF;
            const uint32_t index = static_cast<uint32_t>(word) & 0xFFFF;
            if (static_cast<uint32_t>(word >> 32) != number || index >= count) {
                return;
            }
            if (!claim.compare_exchange_weak(word, word + 1, std::memory_order_acquire)) {
                continue;
            }
            task(context, static_cast<int>(index));
            if (done.fetch_add(1, std::memory_order_release) + 1 == count) {
                done.notify_one();
            }
            word = claim.load(std::memory_order_acquire);
        }
    }

    void work(uint32_t seen) {
        for (;;) {
            seen = wait_for_change(piece, seen);
            if (stopping.load(std::memory_order_acquire)) {
                return;
            }
            run_indices(seen);
        }
    }

    void hand_over(uint32_t count) {
        const uint32_t number = piece.load(std::memory_order_relaxed) + 1;
        done.store(0, std::memory_order_relaxed);
        claim.store(uint64_t{number} << 32 | uint64_t{count} << 16, std::memory_order_release);
        piece.store(number, std::memory_order_release);
        piece.notify_all();
    }

    void start(int size) {
        const uint32_t seen = piece.load(std::memory_order_relaxed);
        while (static_cast<int>(threads.size()) < size) {
            threads.emplace_back([this, seen] { work(seen); });
        }
    }

    void stop() {
        if (threads.empty()) {
            return;
        }
        stopping.store(true, std::memory_order_release);
        hand_over(0);
        for (std::thread& t : threads) {
            t.join();
        }
        threads.clear();
        stopping.store(false, std::memory_order_relaxed);
    }

    void run(int helpers, int count, void (*piece_task)(void*, int), void* piece_context) {
        if (static_cast<int>(threads.size()) != helpers) {
            stop();
            start(helpers);
        }
        task = piece_task;
        context = piece_context;
        hand_over(static_cast<uint32_t>(count));
        run_indices(piece.load(std::memory_order_relaxed));
        const uint32_t all = static_cast<uint32_t>(count);
        for (uint32_t d = done.load(std::memory_order_acquire); d < all;) {
            d = wait_for_change(done, d);
        }
    }
};

// Kept until the process ends, its threads asleep: the threads are not
// stopped and joined at exit, which could only make exit wait.
Pool& pool = *new Pool;
int requested_threads = 0;

}  // namespace

void set_render_threads(int count) { requested_threads = std::clamp(count, 0, max_render_threads); }

int render_threads() {
    if (requested_threads > 0) {
        return requested_threads;
    }
    static const int cores = [] {
        const unsigned n = std::thread::hardware_concurrency();
        return n > 0 ? static_cast<int>(n) : 1;
    }();
    return cores;
}

std::optional<std::string> set_render_threads_option(std::string_view value) {
    int count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc{} || end != value.data() + value.size() || count < 0 || count > max_render_threads) {
        return "--threads takes a whole number of threads from 0 (one per core) to " +
               std::to_string(max_render_threads) + ", not '" + std::string(value) + "'";
    }
    set_render_threads(count);
    return std::nullopt;
}

void run_on_render_threads(int count, void (*task)(void* context, int index), void* context) {
    const int threads = render_threads();
    if (threads <= 1 || count <= 1) {
        for (int i = 0; i < count; ++i) {
            task(context, i);
        }
        return;
    }
    pool.run(threads - 1, count, task, context);
}

}  // namespace mode13
