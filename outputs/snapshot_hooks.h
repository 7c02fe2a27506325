// The hooks through which the viewer's loop hands the frames of F12, F11 and
// F10 to whoever writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "math/screen.h"

namespace mode13 {

// What F12, F11 and F10 hand to the program that runs the loop, with the
// palette last uploaded; a hook left empty makes its key do nothing.
// screenshot: the frame the pass presents. loop (F11, a GIF) and video
// (F10): frames 1 to 29 from the pass's view, 64000 bytes each one after
// another, drawn as passes 1 to 29 of a fresh start would draw them; the
// loop's own frames are unchanged by it.
struct SnapshotHooks {
    std::function<void(std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size> dac)>
        screenshot;
    std::function<void(std::span<const uint8_t> frames, std::span<const uint8_t, palette_size> dac)> loop;
    std::function<void(std::span<const uint8_t> frames, std::span<const uint8_t, palette_size> dac)> video;
};

}  // namespace mode13
