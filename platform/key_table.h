// Every key of the PC keyboard by its place on the keyboard. Window systems
// name a key's place, not the letter it makes: SDL's scancodes are the USB
// usage numbers of the places and the browser's KeyboardEvent.code is a
// name for each of them. So one table, read by both machines, gives every
// place its PC key, whatever the layout or Num Lock.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/scan_bytes.h"

namespace mode13 {

struct KeyPlace {
    uint16_t usage;         // USB usage number (keyboard page), as SDL_Scancode
    std::string_view code;  // KeyboardEvent.code; empty where browsers give none
    uint16_t pc_key;        // make code, plus extended_key for the 0xE0 keys
};

std::span<const KeyPlace> key_places();

// The PC key at a USB usage number, 0 where the PC keyboard has none.
uint16_t pc_key_at_usage(int usage);

// The PC key at the place the browser names code (KeyboardEvent.code), 0
// for a key the PC keyboard lacks (media keys, F13 and up, the Japanese and
// Korean keys).
uint16_t pc_key_named(std::string_view code);

}  // namespace mode13
