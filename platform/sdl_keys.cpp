#include "platform/sdl_keys.h"

#include <array>

#include "platform/platform.h"

namespace mode13 {

namespace {

// Marks a key that the keyboard sends with the prefix 0xE0.
constexpr uint16_t extended = extended_key;

// SDL scancodes are the physical key positions (USB usage numbers), so one
// table indexed by them gives each position its set 1 make code, whatever
// the keyboard layout or Num Lock. 0 means the PC keyboard sends nothing.
// The modifiers lie far past the end of this table; pc_key's switch has them.
constexpr auto make_code_table = [] {
    std::array<uint16_t, SDL_SCANCODE_APPLICATION + 1> t{};

    t[SDL_SCANCODE_ESCAPE] = scan_esc;
    // The digit row, then "-" and "=" (12 and 13 move the camera).
    t[SDL_SCANCODE_1] = 0x02;
    t[SDL_SCANCODE_2] = 0x03;
    t[SDL_SCANCODE_3] = 0x04;
    t[SDL_SCANCODE_4] = 0x05;
    t[SDL_SCANCODE_5] = 0x06;
    t[SDL_SCANCODE_6] = 0x07;
    t[SDL_SCANCODE_7] = 0x08;
    t[SDL_SCANCODE_8] = 0x09;
    t[SDL_SCANCODE_9] = 0x0A;
    t[SDL_SCANCODE_0] = 0x0B;
    t[SDL_SCANCODE_MINUS] = scan_minus;
    t[SDL_SCANCODE_EQUALS] = scan_equals;
    t[SDL_SCANCODE_BACKSPACE] = 0x0E;
    t[SDL_SCANCODE_TAB] = 0x0F;

    // Letters, row by row as they lie on the keyboard.
    t[SDL_SCANCODE_Q] = 0x10;
    t[SDL_SCANCODE_W] = 0x11;
    t[SDL_SCANCODE_E] = 0x12;
    t[SDL_SCANCODE_R] = 0x13;
    t[SDL_SCANCODE_T] = 0x14;
    t[SDL_SCANCODE_Y] = 0x15;
    t[SDL_SCANCODE_U] = 0x16;
    t[SDL_SCANCODE_I] = 0x17;
    t[SDL_SCANCODE_O] = 0x18;
    t[SDL_SCANCODE_P] = 0x19;
    t[SDL_SCANCODE_LEFTBRACKET] = 0x1A;
    t[SDL_SCANCODE_RIGHTBRACKET] = 0x1B;
    t[SDL_SCANCODE_RETURN] = 0x1C;
    t[SDL_SCANCODE_A] = 0x1E;
    t[SDL_SCANCODE_S] = 0x1F;
    t[SDL_SCANCODE_D] = 0x20;
    t[SDL_SCANCODE_F] = 0x21;
    t[SDL_SCANCODE_G] = 0x22;
    t[SDL_SCANCODE_H] = 0x23;
    t[SDL_SCANCODE_J] = 0x24;
    t[SDL_SCANCODE_K] = 0x25;
    t[SDL_SCANCODE_L] = 0x26;
    t[SDL_SCANCODE_SEMICOLON] = 0x27;
    t[SDL_SCANCODE_APOSTROPHE] = 0x28;
    t[SDL_SCANCODE_GRAVE] = 0x29;
    t[SDL_SCANCODE_BACKSLASH] = 0x2B;
    // The ISO keyboard's key beside Enter sits where the US backslash is.
    t[SDL_SCANCODE_NONUSHASH] = 0x2B;
    t[SDL_SCANCODE_Z] = 0x2C;
    t[SDL_SCANCODE_X] = 0x2D;
    t[SDL_SCANCODE_C] = 0x2E;
    t[SDL_SCANCODE_V] = 0x2F;
    t[SDL_SCANCODE_B] = 0x30;
    t[SDL_SCANCODE_N] = 0x31;
    t[SDL_SCANCODE_M] = 0x32;
    t[SDL_SCANCODE_COMMA] = 0x33;
    t[SDL_SCANCODE_PERIOD] = 0x34;
    t[SDL_SCANCODE_SLASH] = 0x35;
    t[SDL_SCANCODE_SPACE] = 0x39;
    t[SDL_SCANCODE_CAPSLOCK] = 0x3A;
    t[SDL_SCANCODE_NONUSBACKSLASH] = 0x56;  // ISO key left of Z

    t[SDL_SCANCODE_F1] = 0x3B;
    t[SDL_SCANCODE_F2] = 0x3C;
    t[SDL_SCANCODE_F3] = 0x3D;
    t[SDL_SCANCODE_F4] = 0x3E;
    t[SDL_SCANCODE_F5] = 0x3F;
    t[SDL_SCANCODE_F6] = 0x40;
    t[SDL_SCANCODE_F7] = 0x41;
    t[SDL_SCANCODE_F8] = 0x42;
    t[SDL_SCANCODE_F9] = 0x43;
    t[SDL_SCANCODE_F10] = 0x44;
    t[SDL_SCANCODE_F11] = 0x57;
    t[SDL_SCANCODE_F12] = 0x58;
    t[SDL_SCANCODE_SCROLLLOCK] = 0x46;
    // Print Screen and Pause send longer sequences of their own; nothing in
    // the viewer listens for them, so they send nothing here.

    // The keypad. Its keys send the same codes with Num Lock on or off;
    // only the separate keys below carry the prefix.
    t[SDL_SCANCODE_NUMLOCKCLEAR] = 0x45;
    t[SDL_SCANCODE_KP_MULTIPLY] = 0x37;
    t[SDL_SCANCODE_KP_MINUS] = 0x4A;
    t[SDL_SCANCODE_KP_PLUS] = 0x4E;
    t[SDL_SCANCODE_KP_7] = scan_home;
    t[SDL_SCANCODE_KP_8] = scan_up;
    t[SDL_SCANCODE_KP_9] = 0x49;
    t[SDL_SCANCODE_KP_4] = scan_left;
    t[SDL_SCANCODE_KP_5] = 0x4C;
    t[SDL_SCANCODE_KP_6] = scan_right;
    t[SDL_SCANCODE_KP_1] = 0x4F;
    t[SDL_SCANCODE_KP_2] = scan_down;
    t[SDL_SCANCODE_KP_3] = 0x51;
    t[SDL_SCANCODE_KP_0] = 0x52;
    t[SDL_SCANCODE_KP_PERIOD] = 0x53;
    t[SDL_SCANCODE_KP_ENTER] = extended | 0x1C;
    t[SDL_SCANCODE_KP_DIVIDE] = extended | 0x35;

    // The separate block: the codes of their keypad twins, prefixed.
    t[SDL_SCANCODE_INSERT] = extended | 0x52;
    t[SDL_SCANCODE_DELETE] = extended | 0x53;
    t[SDL_SCANCODE_HOME] = extended | scan_home;
    t[SDL_SCANCODE_END] = extended | 0x4F;
    t[SDL_SCANCODE_PAGEUP] = extended | 0x49;
    t[SDL_SCANCODE_PAGEDOWN] = extended | 0x51;
    t[SDL_SCANCODE_UP] = extended | scan_up;
    t[SDL_SCANCODE_LEFT] = extended | scan_left;
    t[SDL_SCANCODE_RIGHT] = extended | scan_right;
    t[SDL_SCANCODE_DOWN] = extended | scan_down;
    t[SDL_SCANCODE_APPLICATION] = extended | 0x5D;  // the menu key
    return t;
}();

uint16_t pc_key(SDL_Scancode scancode) {
    switch (scancode) {
    // The modifiers: the right-hand Ctrl and Alt and both Windows keys are
    // the extended ones; the right Shift has a code of its own.
    case SDL_SCANCODE_LCTRL:
        return 0x1D;
    case SDL_SCANCODE_RCTRL:
        return extended | 0x1D;
    case SDL_SCANCODE_LSHIFT:
        return 0x2A;
    case SDL_SCANCODE_RSHIFT:
        return 0x36;
    case SDL_SCANCODE_LALT:
        return 0x38;
    case SDL_SCANCODE_RALT:
        return extended | 0x38;
    case SDL_SCANCODE_LGUI:
        return extended | 0x5B;
    case SDL_SCANCODE_RGUI:
        return extended | 0x5C;
    default:
        if (scancode >= 0 && static_cast<size_t>(scancode) < make_code_table.size()) {
            return make_code_table[scancode];
        }
        return 0;
    }
}

}  // namespace

ScanBytes scan_bytes(SDL_Scancode scancode, bool released) { return key_event_bytes(pc_key(scancode), released); }

}  // namespace mode13
