#include "import/simplify_meshopt.h"

#include <meshoptimizer.h>

namespace mode13::import {

size_t simplify_with_meshoptimizer(uint32_t* destination, const uint32_t* indices, size_t index_count,
                                   const float* positions, size_t vertex_count, size_t target_index_count,
                                   bool lock_border) {
    // An error bound of the whole mesh's size: the count of faces decides
    // how far it goes.
    constexpr float any_error = 1.0f;
    return meshopt_simplify(destination, indices, index_count, positions, vertex_count, 3 * sizeof(float),
                            target_index_count, any_error, lock_border ? unsigned{meshopt_SimplifyLockBorder} : 0u, nullptr);
}

}  // namespace mode13::import
