// A key event as the bytes a PC keyboard sends in scan code set 1, for the
// machines whose own key events name physical keys (SDL's scancodes, the
// browser's KeyboardEvent.code): key_table.h gives each place its PC key,
// and this one rule turns a PC key into bytes.
#pragma once

#include <cstdint>

namespace mode13 {

// A PC key: its make code, plus extended_key when the keyboard sends 0xE0
// before it (the keys added to the 84-key layout, which reuse the codes of
// the keys they duplicate: the separate arrows send the keypad arrows'
// codes). 0: the PC keyboard has no such key.
constexpr uint16_t extended_key = 0x100;

// The bytes of one key event: none for a key the PC keyboard lacks, else the
// make code (on press and on each auto-repeat) or the break code, make | 0x80
// (on release), with 0xE0 in front for the extended keys.
struct ScanBytes {
    uint8_t bytes[2];
    int count;
};

ScanBytes key_event_bytes(uint16_t pc_key, bool released);

}  // namespace mode13
