// The browser's key events as the bytes a PC keyboard sends in scan code
// set 1. Plain C++ without the browser, so the native tests check it too.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/scan_bytes.h"

namespace mode13 {

// One physical key: its KeyboardEvent.code and the PC key at that place.
struct BrowserKey {
    std::string_view code;
    uint16_t pc_key;  // make code, plus extended_key for the 0xE0 keys
};

// Every key the PC keyboard has, by the name the browser gives its place.
std::span<const BrowserKey> browser_keys();

// Where code stands in browser_keys(), or -1 for a key the PC keyboard
// lacks (media keys, F13 and up, the Japanese and Korean keys).
int browser_key_index(std::string_view code);

// The bytes of a keydown (also each auto-repeat) or keyup of code.
ScanBytes browser_scan_bytes(std::string_view code, bool released);

}  // namespace mode13
