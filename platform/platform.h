// The whole of what the viewer asks of a machine: a 320 x 200 palette
// display and the keyboard's make and break codes. Two implementations sit
// behind this header, one linked into each program: the SDL2 window
// (sdl_window.cpp) and the headless frame writer (headless.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mode13 {

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int screen_size = screen_width * screen_height;

// --- display ---------------------------------------------------------------

// Saves the display state in force and switches to the 320 x 200 screen.
// Gives back a message when there is no display to switch to.
std::optional<std::string> set_graphics_mode();
// Gives back the display state saved by set_graphics_mode.
void restore_video_mode();
// 256 entries of red, green, blue, each 0..63; every upload starts at entry 0.
void upload_palette(std::span<const uint8_t, 768> new_palette);
// Shows 64000 palette indices, rows of 320, top row first.
void present_frame(std::span<const uint8_t, screen_size> frame);

// A 6-bit palette component as an 8-bit intensity, 63 -> 255.
inline uint8_t widen_component(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// --- keyboard ----------------------------------------------------------------

// Indexed by make code (PC scan code set 1). key_down: held now. key_hit: set
// at each new press, never cleared while the program runs.
extern volatile uint8_t key_down[128];
extern volatile uint8_t key_hit[128];

// One byte from the keyboard: a make code (below 128) sets key_down and
// key_hit on a new press, a break code (128 and above) clears key_down of
// code - 128. The prefixes 0xE0 and 0xE1 are break codes of 96 and 97.
void key_handler(uint8_t scan_code);

// Take over and give back the keyboard. Between the two, every key event the
// platform sees reaches key_handler.
void install_key_handler();
void remove_key_handler();

// Delivers the key events that have arrived, before the Esc test of start-up
// (pass 0) and at the start of every pass (pass 1, 2, ...). It stands in for
// the keyboard interrupt, which on a PC would deliver them at any moment.
void poll_keyboard(long pass);

}  // namespace mode13
