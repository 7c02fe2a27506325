// SDL key events as the bytes a PC keyboard sends in scan code set 1, read
// from the table of the keys by their place (key_table.h).
#pragma once

#include <SDL.h>

#include "platform/scan_bytes.h"

namespace mode13 {

ScanBytes scan_bytes(SDL_Scancode scancode, bool released);

}  // namespace mode13
