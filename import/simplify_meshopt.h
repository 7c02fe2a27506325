// The native simplifier of dense meshes: meshoptimizer (see simplify.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mode13::import {

size_t simplify_with_meshoptimizer(uint32_t* destination, const uint32_t* indices, size_t index_count,
                                   const float* positions, size_t vertex_count, size_t target_index_count,
                                   bool lock_border);

}  // namespace mode13::import
