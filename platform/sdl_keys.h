// SDL key events as the bytes a PC keyboard sends in scan code set 1.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace mode13 {

// The bytes of one key event: none for a key the PC keyboard lacks, else the
// make code (on press and on each auto-repeat) or the break code, make | 0x80
// (on release), with 0xE0 in front for the extended keys.
struct ScanBytes {
    uint8_t bytes[2];
    int count;
};

ScanBytes scan_bytes(SDL_Scancode scancode, bool released);

}  // namespace mode13
