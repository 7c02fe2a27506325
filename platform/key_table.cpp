#include "platform/key_table.h"

#include <array>

#include "platform/platform.h"

namespace mode13 {

namespace {

constexpr uint16_t extended = extended_key;

// One line a key: its place's USB usage, the browser's name for the place
// and the PC key there. Keys the PC keyboard lacks are left out and send
// nothing.
constexpr KeyPlace places[] = {
    {0x29, "Escape", scan_esc},
    // The digit row, then "-" and "=" (12 and 13 move the camera).
    {0x1E, "Digit1", 0x02},
    {0x1F, "Digit2", 0x03},
    {0x20, "Digit3", 0x04},
    {0x21, "Digit4", 0x05},
    {0x22, "Digit5", 0x06},
    {0x23, "Digit6", 0x07},
    {0x24, "Digit7", 0x08},
    {0x25, "Digit8", 0x09},
    {0x26, "Digit9", 0x0A},
    {0x27, "Digit0", 0x0B},
    {0x2D, "Minus", scan_minus},
    {0x2E, "Equal", scan_equals},
    {0x2A, "Backspace", 0x0E},
    {0x2B, "Tab", 0x0F},

    // Letters, row by row as they lie on the keyboard.
    {0x14, "KeyQ", 0x10},
    {0x1A, "KeyW", 0x11},
    {0x08, "KeyE", 0x12},
    {0x15, "KeyR", 0x13},
    {0x17, "KeyT", 0x14},
    {0x1C, "KeyY", 0x15},
    {0x18, "KeyU", 0x16},
    {0x0C, "KeyI", 0x17},
    {0x12, "KeyO", 0x18},
    {0x13, "KeyP", 0x19},
    {0x2F, "BracketLeft", 0x1A},
    {0x30, "BracketRight", 0x1B},
    {0x28, "Enter", 0x1C},
    {0x04, "KeyA", 0x1E},
    {0x16, "KeyS", 0x1F},
    {0x07, "KeyD", 0x20},
    {0x09, "KeyF", 0x21},
    {0x0A, "KeyG", 0x22},
    {0x0B, "KeyH", 0x23},
    {0x0D, "KeyJ", 0x24},
    {0x0E, "KeyK", 0x25},
    {0x0F, "KeyL", 0x26},
    {0x33, "Semicolon", 0x27},
    {0x34, "Quote", 0x28},
    {0x35, "Backquote", 0x29},
    {0x31, "Backslash", 0x2B},
    // The ISO keyboard's key beside Enter sits where the US backslash is;
    // browsers call it Backslash too.
    {0x32, "", 0x2B},
    {0x1D, "KeyZ", 0x2C},
    {0x1B, "KeyX", 0x2D},
    {0x06, "KeyC", 0x2E},
    {0x19, "KeyV", 0x2F},
    {0x05, "KeyB", 0x30},
    {0x11, "KeyN", 0x31},
    {0x10, "KeyM", 0x32},
    {0x36, "Comma", 0x33},
    {0x37, "Period", 0x34},
    {0x38, "Slash", 0x35},
    {0x2C, "Space", 0x39},
    {0x39, "CapsLock", 0x3A},
    {0x64, "IntlBackslash", 0x56},  // ISO key left of Z

    {0x3A, "F1", 0x3B},
    {0x3B, "F2", 0x3C},
    {0x3C, "F3", 0x3D},
    {0x3D, "F4", 0x3E},
    {0x3E, "F5", 0x3F},
    {0x3F, "F6", 0x40},
    {0x40, "F7", 0x41},
    {0x41, "F8", 0x42},
    {0x42, "F9", 0x43},
    {0x43, "F10", 0x44},
    {0x44, "F11", 0x57},
    {0x45, "F12", 0x58},
    {0x47, "ScrollLock", 0x46},
    // Print Screen and Pause send longer sequences of their own; nothing in
    // the viewer listens for them, so they send nothing here.

    // The keypad. Its keys send the same codes with Num Lock on or off;
    // only the separate keys below carry the prefix.
    {0x53, "NumLock", 0x45},
    {0x55, "NumpadMultiply", 0x37},
    {0x56, "NumpadSubtract", 0x4A},
    {0x57, "NumpadAdd", 0x4E},
    {0x5F, "Numpad7", scan_home},
    {0x60, "Numpad8", scan_up},
    {0x61, "Numpad9", 0x49},
    {0x5C, "Numpad4", scan_left},
    {0x5D, "Numpad5", 0x4C},
    {0x5E, "Numpad6", scan_right},
    {0x59, "Numpad1", 0x4F},
    {0x5A, "Numpad2", scan_down},
    {0x5B, "Numpad3", 0x51},
    {0x62, "Numpad0", 0x52},
    {0x63, "NumpadDecimal", 0x53},
    {0x58, "NumpadEnter", extended | 0x1C},
    {0x54, "NumpadDivide", extended | 0x35},

    // The separate block: the codes of their keypad twins, prefixed.
    {0x49, "Insert", extended | 0x52},
    {0x4C, "Delete", extended | 0x53},
    {0x4A, "Home", extended | scan_home},
    {0x4D, "End", extended | 0x4F},
    {0x4B, "PageUp", extended | 0x49},
    {0x4E, "PageDown", extended | 0x51},
    {0x52, "ArrowUp", extended | scan_up},
    {0x50, "ArrowLeft", extended | scan_left},
    {0x4F, "ArrowRight", extended | scan_right},
    {0x51, "ArrowDown", extended | scan_down},
    {0x65, "ContextMenu", extended | 0x5D},  // the menu key

    // The modifiers: the right-hand Ctrl and Alt and both Windows keys are
    // the extended ones; the right Shift has a code of its own.
    {0xE0, "ControlLeft", 0x1D},
    {0xE4, "ControlRight", extended | 0x1D},
    {0xE1, "ShiftLeft", 0x2A},
    {0xE5, "ShiftRight", 0x36},
    {0xE2, "AltLeft", 0x38},
    {0xE6, "AltRight", extended | 0x38},
    {0xE3, "MetaLeft", extended | 0x5B},
    {0xE7, "MetaRight", extended | 0x5C},
};

// Usage numbers run to 0xE7 (the right Windows key).
constexpr int usage_count = 0xE8;

constexpr auto key_at_usage = [] {
    std::array<uint16_t, usage_count> keys{};
    for (const KeyPlace& place : places) {
        keys[place.usage] = place.pc_key;
    }
    return keys;
}();

// Names older browsers give the Windows keys.
struct OldName {
    std::string_view old_code, code;
};
constexpr OldName old_names[] = {{"OSLeft", "MetaLeft"}, {"OSRight", "MetaRight"}};

}  // namespace

std::span<const KeyPlace> key_places() { return places; }

uint16_t pc_key_at_usage(int usage) {
    return usage >= 0 && usage < usage_count ? key_at_usage[static_cast<size_t>(usage)] : 0;
}

uint16_t pc_key_named(std::string_view code) {
    for (const OldName& name : old_names) {
        if (code == name.old_code) {
            code = name.code;
        }
    }
    if (code.empty()) {
        return 0;
    }
    for (const KeyPlace& place : places) {
        if (place.code == code) {
            return place.pc_key;
        }
    }
    return 0;
}

}  // namespace mode13
