// A point's place as the key of a hash map: its three numbers compared bit
// for bit, a negative zero taken as zero. Exact, or rounded to the files'
// float precision.
#pragma once

#include <cstdint>
#include <cstring>

#include "import/affine.h"

namespace mode13::import {

template <typename Number>
struct PlaceKey {
    Number x, y, z;
    bool operator==(const PlaceKey&) const = default;
};

template <typename Number>
struct PlaceKeyHash {
    size_t operator()(const PlaceKey<Number>& k) const {
        const auto bits = [](Number v) {
            uint64_t b = 0;
            std::memcpy(&b, &v, sizeof v);
            return static_cast<size_t>(b ^ (b >> 29));
        };
        return bits(k.x) * 73856093u ^ bits(k.y) * 19349663u ^ bits(k.z) * 83492791u;
    }
};

inline float float_number(double v) {
    const auto f = static_cast<float>(v);
    return f == 0.0f ? 0.0f : f;  // no negative zero
}

inline PlaceKey<double> exact_place(Point p) {
    return {p.x == 0.0 ? 0.0 : p.x, p.y == 0.0 ? 0.0 : p.y, p.z == 0.0 ? 0.0 : p.z};
}

inline PlaceKey<float> float_place(Point p) { return {float_number(p.x), float_number(p.y), float_number(p.z)}; }

}  // namespace mode13::import
