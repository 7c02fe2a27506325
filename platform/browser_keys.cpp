#include "platform/browser_keys.h"

#include <iterator>

#include "platform/platform.h"

namespace mode13 {

namespace {

constexpr uint16_t extended = extended_key;

// KeyboardEvent.code names the key's position, whatever the layout or Num
// Lock, the way SDL's scancodes do: the same places as the window's table,
// with the same set 1 codes.
constexpr BrowserKey key_table[] = {
    {"Escape", scan_esc},
    // The digit row, then "-" and "=" (12 and 13 move the camera).
    {"Digit1", 0x02},
    {"Digit2", 0x03},
    {"Digit3", 0x04},
    {"Digit4", 0x05},
    {"Digit5", 0x06},
    {"Digit6", 0x07},
    {"Digit7", 0x08},
    {"Digit8", 0x09},
    {"Digit9", 0x0A},
    {"Digit0", 0x0B},
    {"Minus", scan_minus},
    {"Equal", scan_equals},
    {"Backspace", 0x0E},
    {"Tab", 0x0F},

    // Letters, row by row as they lie on the keyboard.
    {"KeyQ", 0x10},
    {"KeyW", 0x11},
    {"KeyE", 0x12},
    {"KeyR", 0x13},
    {"KeyT", 0x14},
    {"KeyY", 0x15},
    {"KeyU", 0x16},
    {"KeyI", 0x17},
    {"KeyO", 0x18},
    {"KeyP", 0x19},
    {"BracketLeft", 0x1A},
    {"BracketRight", 0x1B},
    {"Enter", 0x1C},
    {"KeyA", 0x1E},
    {"KeyS", 0x1F},
    {"KeyD", 0x20},
    {"KeyF", 0x21},
    {"KeyG", 0x22},
    {"KeyH", 0x23},
    {"KeyJ", 0x24},
    {"KeyK", 0x25},
    {"KeyL", 0x26},
    {"Semicolon", 0x27},
    {"Quote", 0x28},
    {"Backquote", 0x29},
    // Also the ISO keyboard's key beside Enter, which browsers name so.
    {"Backslash", 0x2B},
    {"KeyZ", 0x2C},
    {"KeyX", 0x2D},
    {"KeyC", 0x2E},
    {"KeyV", 0x2F},
    {"KeyB", 0x30},
    {"KeyN", 0x31},
    {"KeyM", 0x32},
    {"Comma", 0x33},
    {"Period", 0x34},
    {"Slash", 0x35},
    {"Space", 0x39},
    {"CapsLock", 0x3A},
    {"IntlBackslash", 0x56},  // ISO key left of Z

    {"F1", 0x3B},
    {"F2", 0x3C},
    {"F3", 0x3D},
    {"F4", 0x3E},
    {"F5", 0x3F},
    {"F6", 0x40},
    {"F7", 0x41},
    {"F8", 0x42},
    {"F9", 0x43},
    {"F10", 0x44},
    {"F11", 0x57},
    {"F12", 0x58},
    {"ScrollLock", 0x46},
    // Print Screen and Pause send longer sequences of their own; nothing in
    // the viewer listens for them, so they send nothing here.

    // The keypad. Its keys send the same codes with Num Lock on or off;
    // only the separate keys below carry the prefix.
    {"NumLock", 0x45},
    {"NumpadMultiply", 0x37},
    {"NumpadSubtract", 0x4A},
    {"NumpadAdd", 0x4E},
    {"Numpad7", 0x47},
    {"Numpad8", scan_up},
    {"Numpad9", 0x49},
    {"Numpad4", scan_left},
    {"Numpad5", 0x4C},
    {"Numpad6", scan_right},
    {"Numpad1", 0x4F},
    {"Numpad2", scan_down},
    {"Numpad3", 0x51},
    {"Numpad0", 0x52},
    {"NumpadDecimal", 0x53},
    {"NumpadEnter", extended | 0x1C},
    {"NumpadDivide", extended | 0x35},

    // The separate block: the codes of their keypad twins, prefixed.
    {"Insert", extended | 0x52},
    {"Delete", extended | 0x53},
    {"Home", extended | 0x47},
    {"End", extended | 0x4F},
    {"PageUp", extended | 0x49},
    {"PageDown", extended | 0x51},
    {"ArrowUp", extended | scan_up},
    {"ArrowLeft", extended | scan_left},
    {"ArrowRight", extended | scan_right},
    {"ArrowDown", extended | scan_down},
    {"ContextMenu", extended | 0x5D},  // the menu key

    // The modifiers: the right-hand Ctrl and Alt and both Windows keys are
    // the extended ones; the right Shift has a code of its own. Older
    // browsers call the Windows keys OSLeft and OSRight.
    {"ControlLeft", 0x1D},
    {"ControlRight", extended | 0x1D},
    {"ShiftLeft", 0x2A},
    {"ShiftRight", 0x36},
    {"AltLeft", 0x38},
    {"AltRight", extended | 0x38},
    {"MetaLeft", extended | 0x5B},
    {"MetaRight", extended | 0x5C},
    {"OSLeft", extended | 0x5B},
    {"OSRight", extended | 0x5C},
};

}  // namespace

std::span<const BrowserKey> browser_keys() { return key_table; }

int browser_key_index(std::string_view code) {
    for (size_t i = 0; i < std::size(key_table); ++i) {
        if (key_table[i].code == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ScanBytes browser_scan_bytes(std::string_view code, bool released) {
    const int index = browser_key_index(code);
    return key_event_bytes(index < 0 ? 0 : key_table[index].pc_key, released);
}

}  // namespace mode13
