#include "math/angle.h"

#include <cmath>
#include <memory>

namespace mode13 {

const float* sine_table = nullptr;
const float* cosine_table = nullptr;

namespace {
std::unique_ptr<float[]> table_storage;
}

void build_sine_table() {
    table_storage = std::make_unique<float[]>(sine_table_size);
    sine_table = table_storage.get();
    cosine_table = table_storage.get() + cosine_offset;

    // The float32 nearest to pi (0x40490FDB), which is slightly above pi:
    // entries at multiples of a half turn are therefore not zero, and the
    // cosine entries past 2048 are not copies of the first quarter.
    const float pi_f = 3.14159274101257324f;
    const float one_over_1024 = 0.0009765625f;
    for (int32_t i = 0; i < sine_table_size; ++i) {
        // Both products are exact in double precision.
        const double x = static_cast<double>(i) * static_cast<double>(pi_f) *
                         static_cast<double>(one_over_1024);
        table_storage[i] = static_cast<float>(std::sin(x));
    }
}

void release_sine_table() {
    table_storage.reset();
    sine_table = nullptr;
    cosine_table = nullptr;
}

}  // namespace mode13
