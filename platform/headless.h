// The headless machine: frames go to whatever the caller installs as the
// frame sink, and key bytes come from a script of timed deliveries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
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
                                     std::span<const uint8_t, palette_size> dac)>;
using PaletteSink = std::function<void(std::span<const uint8_t, palette_size> dac)>;

// Between set_graphics_mode and restore_video_mode.
extern bool headless_graphics_mode;
// The palette as the display's colour table holds it, 6 bits a component.
extern std::array<uint8_t, palette_size> headless_dac;
extern int headless_palette_uploads;
// The last line handed to show_title.
extern std::string headless_title;

// Replaces the key script; deliveries of one pass keep their order. Each
// poll_keyboard after install_key_handler counts one pass on from 0.
void headless_set_key_script(std::vector<KeyDelivery> script);
void headless_set_frame_sink(FrameSink sink);
// Called at each palette upload, after the colour table took it.
void headless_set_palette_sink(PaletteSink sink);
// Back to the state of a fresh process: no graphics mode, empty tables,
// title and script, no sinks.
void headless_reset();

}  // namespace mode13
