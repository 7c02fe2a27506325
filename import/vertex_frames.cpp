#include "import/vertex_frames.h"

#include <cstring>

namespace mode13::import {

size_t vertex_animation_frames(std::span<const uint8_t> bytes) {
    // The kind's four-byte mark and the byte at which its header keeps the
    // count of frames, a little-endian 32-bit number.
    struct Kind {
        char mark[5];
        size_t frames_at;
    };
    constexpr Kind kinds[] = {{"IDPO", 68}, {"IDP2", 40}, {"IDP3", 76}, {"IDPC", 76}};
    constexpr uint32_t most_frames = 1u << 20;
    for (const Kind& kind : kinds) {
        if (bytes.size() < kind.frames_at + 4 || std::memcmp(bytes.data(), kind.mark, 4) != 0) {
            continue;
        }
        const uint8_t* p = bytes.data() + kind.frames_at;
        const uint32_t frames = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        return frames <= most_frames ? frames : 0;
    }
    return 0;
}

}  // namespace mode13::import
