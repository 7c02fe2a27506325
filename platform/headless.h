// The headless machine: frames go to whatever the caller installs as the
// frame sink, and key bytes come from a script of timed deliveries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace mode13 {

// Bytes that reach key_handler before a given pass begins (0: after start-up,
// before the Esc test that precedes the first pass).
struct KeyDelivery {
    long pass;
    std::vector<uint8_t> bytes;
};

using FrameSink = std::function<void(std::span<const uint8_t, screen_size> frame,
                                     std::span<const uint8_t, 768> dac)>;

// The display mode as a BIOS would report it: 3 (80-column text) until
// set_graphics_mode switches to 0x13; restore_video_mode puts back the
// saved one.
constexpr uint8_t headless_text_mode = 0x03;
constexpr uint8_t headless_graphics_mode = 0x13;
extern uint8_t headless_video_mode;
extern uint8_t saved_video_mode;
// The palette as the display's colour table holds it, 6 bits a component.
extern std::array<uint8_t, 768> headless_dac;
extern int headless_palette_uploads;

// Replaces the key script; deliveries of one pass keep their order.
void headless_set_key_script(std::vector<KeyDelivery> script);
void headless_set_frame_sink(FrameSink sink);
// Back to the state of a fresh process: text mode, empty tables and script,
// no sink.
void headless_reset();

}  // namespace mode13
