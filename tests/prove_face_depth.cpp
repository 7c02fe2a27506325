// Tries every float from the near limit up, infinity included, and shows
// that 3 / sum in float, the face depth the renderer works out, is the
// reciprocal of the mean corner depth, float(1 / (double(sum) / 3)), for
// each one: about 2^30 sums, a few seconds on all cores. Too slow for every
// test run, so the tests try a sample and this program is run by hand after
// any change to the face depth (build target mode13_prove_face_depth).
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include "render/face_pass.h"

int main() {
    const uint32_t first = std::bit_cast<uint32_t>(mode13::near_limit);
    const uint32_t last = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<uint64_t> tried{0}, differ{0};
    std::atomic<uint32_t> first_difference{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            uint64_t n = 0, bad = 0;
            for (uint64_t bits = first + t; bits <= last; bits += threads) {
                const float sum = std::bit_cast<float>(static_cast<uint32_t>(bits));
                const float want = static_cast<float>(1.0 / (static_cast<double>(sum) / 3.0));
                if (std::bit_cast<uint32_t>(mode13::face_depth_of_sum(sum)) != std::bit_cast<uint32_t>(want)) {
                    ++bad;
                    first_difference.store(static_cast<uint32_t>(bits));
                }
                ++n;
            }
            tried += n;
            differ += bad;
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    std::printf("%llu sums from %g to infinity tried: %llu differ\n", static_cast<unsigned long long>(tried.load()),
                static_cast<double>(mode13::near_limit), static_cast<unsigned long long>(differ.load()));
    if (differ != 0) {
        std::printf("for example the sum %.9g\n", static_cast<double>(std::bit_cast<float>(first_difference.load())));
        return 1;
    }
    return 0;
}
