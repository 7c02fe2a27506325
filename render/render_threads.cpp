#include "render/render_threads.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace mode13 {

namespace {

// A waiting thread first spins this long, so that the next piece of work,
// which within a frame follows in microseconds, finds it awake; then it
// sleeps until woken, so an idle pool costs nothing and a busy machine gets
// its cores back.
constexpr auto spin_budget = std::chrono::microseconds(100);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits until value differs from old and gives the new value; sleepers
// counts the threads asleep on value, so that the side changing it wakes
// them only when there are any.
template <class T>
T wait_for_change(const std::atomic<T>& value, T old, std::atomic<int>& sleepers) {
    const auto deadline = std::chrono::steady_clock::now() + spin_budget;
    for (int i = 1;; ++i) {
        const T now = value.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
        pause();
        if (i % 32 == 0 && std::chrono::steady_clock::now() > deadline) {
            break;
        }
    }
    for (;;) {
        // Counted as asleep before the last look, so that a change made
        // after that look is followed by a wake-up.
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (value.load(std::memory_order_seq_cst) == old) {
            value.wait(old, std::memory_order_seq_cst);
        }
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
        const T now = value.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
    }
}

// The pool hands out the indices of a piece of work one at a time, to the
// calling thread and to whichever of its own threads is awake, so that a
// thread the machine has taken away for a while holds up at most the one
// index it took. The piece is over when every index is finished, whether or
// not every thread has looked at it.
//
// The claim word holds the piece's number (high 32 bits), its index count
// (16 bits) and the next index to hand out (low 16 bits). A thread takes an
// index by moving the word on by one while it still shows the piece it
// read; only then does it read the piece's task, which the caller keeps
// unchanged until every index taken is finished.
struct Pool {
    std::vector<std::thread> threads;
    std::atomic<uint64_t> claim{0};
    std::atomic<uint32_t> generation{0};  // the piece's number, for sleeping on
    std::atomic<int> generation_sleepers{0};
    std::atomic<uint32_t> finished{0};  // indices of the current piece finished
    std::atomic<int> finished_sleepers{0};
    void (*task)(void*, int) = nullptr;
    void* context = nullptr;
    std::atomic<bool> stopping{false};

    ~Pool() { stop(); }

    // Takes and runs indices of the piece numbered piece until none is left.
    void work_on(uint32_t piece) {
        uint64_t word = claim.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t count = static_cast<uint32_t>(word >> 16) & 0xFFFF;
            const uint32_t next = static_cast<uint32_t>(word) & 0xFFFF;
            if (static_cast<uint32_t>(word >> 32) != piece || next >= count) {
                return;
            }
            if (!claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
                continue;
            }
            task(context, static_cast<int>(next));
            if (finished.fetch_add(1, std::memory_order_seq_cst) + 1 == count &&
                finished_sleepers.load(std::memory_order_seq_cst) > 0) {
                finished.notify_all();
            }
            word = claim.load(std::memory_order_acquire);
        }
    }

    void run_worker(uint32_t seen) {
        for (;;) {
            seen = wait_for_change(generation, seen, generation_sleepers);
            if (stopping.load(std::memory_order_acquire)) {
                return;
            }
            work_on(seen);
        }
    }

    void publish(uint32_t piece, uint32_t count) {
        claim.store(uint64_t{piece} << 32 | uint64_t{count} << 16, std::memory_order_release);
        generation.store(piece, std::memory_order_seq_cst);
        if (generation_sleepers.load(std::memory_order_seq_cst) > 0) {
            generation.notify_all();
        }
    }

    void start(int size) {
        const uint32_t seen = generation.load(std::memory_order_relaxed);
        while (static_cast<int>(threads.size()) < size) {
            threads.emplace_back([this, seen] { run_worker(seen); });
        }
    }

    void stop() {
        if (threads.empty()) {
            return;
        }
        stopping.store(true, std::memory_order_release);
        publish(generation.load(std::memory_order_relaxed) + 1, 0);
        for (std::thread& t : threads) {
            t.join();
        }
        threads.clear();
        stopping.store(false, std::memory_order_relaxed);
    }

    void run(int helpers, int count, void (*work)(void*, int), void* work_context) {
        if (static_cast<int>(threads.size()) != helpers) {
            stop();
            start(helpers);
        }
        task = work;
        context = work_context;
        finished.store(0, std::memory_order_relaxed);
        const uint32_t piece = generation.load(std::memory_order_relaxed) + 1;
        publish(piece, static_cast<uint32_t>(count));
        work_on(piece);
        const uint32_t total = static_cast<uint32_t>(count);
        for (uint32_t done = finished.load(std::memory_order_acquire); done != total;) {
            done = wait_for_change(finished, done, finished_sleepers);
        }
    }
};

Pool pool;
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
