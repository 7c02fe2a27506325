// The whole of what the viewer asks of a machine: a 320 x 200 palette
// display and the keyboard's make and break codes. Each program links one
// implementation of this header: the SDL2 window (sdl_window.cpp), the
// headless frame writer (headless.cpp) or the web page's canvas
// (browser.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "math/screen.h"

namespace mode13 {

// --- display ---------------------------------------------------------------

// Saves the display state in force and switches to the 320 x 200 screen.
// Gives back a message when there is no display to switch to.
std::optional<std::string> set_graphics_mode();
// Gives back the display state saved by set_graphics_mode.
void restore_video_mode();
// 256 entries of red, green, blue, each 0..63; every upload starts at entry 0.
void upload_palette(std::span<const uint8_t, palette_size> new_palette);
// Shows 64000 palette indices, rows of 320, top row first.
void present_frame(std::span<const uint8_t, screen_size> frame);
// The rate at which presented frames follow each other, in hundredths of a
// frame a second (6000 for a 60 Hz display); 0 when the machine has none of
// its own (the headless one presents as fast as it is asked).
long present_rate();
// Whether the pass under way steps the animation on, asked once at the
// start of every pass. A machine whose clock paces the animation below its
// rate of passes (the window at a slow clip) holds the frame in the passes
// between two steps, which still read the view keys and Esc; the headless
// machine, which has no clock, steps at every pass.
bool animation_step_due();
// A line shown beside the screen: the window's title, the page's status
// line; the headless machine keeps it (headless_title).
void show_title(const std::string& text);

// --- keyboard ----------------------------------------------------------------

// The make codes (PC scan code set 1) of the keys the viewer reads. The
// separate arrow keys send 0xE0 and then the keypad arrows' codes.
constexpr uint8_t scan_esc = 0x01;
constexpr uint8_t scan_minus = 0x0C;   // "-" on the main keyboard
constexpr uint8_t scan_equals = 0x0D;  // "=" on the main keyboard
constexpr uint8_t scan_comma = 0x33;   // ","
constexpr uint8_t scan_period = 0x34;  // "."
constexpr uint8_t scan_space = 0x39;
constexpr uint8_t scan_home = 0x47;    // also the keypad's 7
constexpr uint8_t scan_up = 0x48;
constexpr uint8_t scan_left = 0x4B;
constexpr uint8_t scan_right = 0x4D;
constexpr uint8_t scan_down = 0x50;
constexpr uint8_t scan_f10 = 0x44;
constexpr uint8_t scan_f11 = 0x57;
constexpr uint8_t scan_f12 = 0x58;
constexpr uint8_t scan_extended = 0xE0;  // prefix of the extended keys
constexpr uint8_t scan_break = 0x80;     // added to a make code on release

// Indexed by make code. key_down: held now. key_hit: set at each new press,
// never cleared while the program runs. key_presses: the new presses so
// far, counted on (wrapping) and never cleared, so that a key pressed and
// released between two reads of the tables still counts once: the keys that
// act once a press (Space, ".", ",", F10, F11, F12) are read from it.
extern volatile uint8_t key_down[128];
extern volatile uint8_t key_hit[128];
extern volatile uint32_t key_presses[128];

// One byte from the keyboard: a make code (below 128) sets key_down and
// key_hit and counts one in key_presses on a new press, a break code (128
// and above) clears key_down of code - 128. The prefixes 0xE0 and 0xE1 are
// break codes of 96 and 97.
void key_handler(uint8_t scan_code);

// Take over and give back the keyboard. Between the two, every key event the
// platform sees reaches key_handler.
void install_key_handler();
void remove_key_handler();

// Delivers the key events that have arrived. The loop calls it before the
// Esc test of start-up and at the start of every pass; it stands in for the
// keyboard interrupt, which on a PC would deliver them at any moment.
void poll_keyboard();

}  // namespace mode13
