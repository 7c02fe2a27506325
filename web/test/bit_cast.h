// std::bit_cast for C++ libraries that predate it (emscripten 3.1's libc++
// has the compiler's builtin but not the function), so that the renderer's
// tests compile unchanged for WebAssembly. Included ahead of each test file.
#pragma once

#include <bit>

#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
