#include "platform/sdl_keys.h"

#include "platform/key_table.h"

namespace mode13 {

// SDL's scancodes are the USB usage numbers of the keys' places.
ScanBytes scan_bytes(SDL_Scancode scancode, bool released) {
    return key_event_bytes(pc_key_at_usage(scancode), released);
}

}  // namespace mode13
