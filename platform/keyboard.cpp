#include "platform/platform.h"
#include "platform/scan_bytes.h"

namespace mode13 {

volatile uint8_t key_down[128];
volatile uint8_t key_hit[128];
volatile uint32_t key_presses[128];

void key_handler(uint8_t scan_code) {
    if (scan_code < 128) {
        // A make code. The keyboard's automatic repeat sends it again while
        // the key is held; only the first one counts as a press.
        if (key_down[scan_code] == 0) {
            key_down[scan_code] = 1;
            key_hit[scan_code] = 1;
            key_presses[scan_code] = key_presses[scan_code] + 1;
        }
    } else {
        // A break code, the prefixes 0xE0 and 0xE1 included: those only
        // release entries 96 and 97, and the code after them is taken on its
        // own, so an extended key shares the entries of its keypad twin.
        key_down[scan_code - 128] = 0;
    }
}

ScanBytes key_event_bytes(uint16_t pc_key, bool released) {
    if (pc_key == 0) {
        return {{0, 0}, 0};
    }
    const uint8_t code = static_cast<uint8_t>((pc_key & 0x7F) | (released ? scan_break : 0));
    if (pc_key & extended_key) {
        return {{scan_extended, code}, 2};
    }
    return {{code, 0}, 1};
}

}  // namespace mode13
