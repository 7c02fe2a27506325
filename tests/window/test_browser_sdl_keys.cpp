// The browser's key table and the window's name the same places of the
// keyboard in two vocabularies: each key sends the same bytes from either.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/browser_keys.h"
#include "platform/sdl_keys.h"

namespace mode13 {
namespace {

// Copies the first count bytes into a vector, so that EXPECT_EQ compares length, order and values
// at once and prints plain numbers when they differ. A key that sends nothing gives an empty
// vector.
std::vector<int> bytes(ScanBytes scan) { return std::vector<int>(scan.bytes, scan.bytes + scan.count); }

// KeyboardEvent.code and SDL's scancode of each key (both the USB usage of
// the position).
const std::map<std::string_view, SDL_Scancode> same_key = {
    {"Escape", SDL_SCANCODE_ESCAPE}, {"Digit1", SDL_SCANCODE_1}, {"Digit2", SDL_SCANCODE_2},
    {"Digit3", SDL_SCANCODE_3}, {"Digit4", SDL_SCANCODE_4}, {"Digit5", SDL_SCANCODE_5},
    {"Digit6", SDL_SCANCODE_6}, {"Digit7", SDL_SCANCODE_7}, {"Digit8", SDL_SCANCODE_8},
    {"Digit9", SDL_SCANCODE_9}, {"Digit0", SDL_SCANCODE_0}, {"Minus", SDL_SCANCODE_MINUS},
    {"Equal", SDL_SCANCODE_EQUALS}, {"Backspace", SDL_SCANCODE_BACKSPACE}, {"Tab", SDL_SCANCODE_TAB},
    {"KeyQ", SDL_SCANCODE_Q}, {"KeyW", SDL_SCANCODE_W}, {"KeyE", SDL_SCANCODE_E}, {"KeyR", SDL_SCANCODE_R},
    {"KeyT", SDL_SCANCODE_T}, {"KeyY", SDL_SCANCODE_Y}, {"KeyU", SDL_SCANCODE_U}, {"KeyI", SDL_SCANCODE_I},
    {"KeyO", SDL_SCANCODE_O}, {"KeyP", SDL_SCANCODE_P}, {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET}, {"Enter", SDL_SCANCODE_RETURN}, {"KeyA", SDL_SCANCODE_A},
    {"KeyS", SDL_SCANCODE_S}, {"KeyD", SDL_SCANCODE_D}, {"KeyF", SDL_SCANCODE_F}, {"KeyG", SDL_SCANCODE_G},
    {"KeyH", SDL_SCANCODE_H}, {"KeyJ", SDL_SCANCODE_J}, {"KeyK", SDL_SCANCODE_K}, {"KeyL", SDL_SCANCODE_L},
    {"Semicolon", SDL_SCANCODE_SEMICOLON}, {"Quote", SDL_SCANCODE_APOSTROPHE}, {"Backquote", SDL_SCANCODE_GRAVE},
    {"Backslash", SDL_SCANCODE_BACKSLASH}, {"KeyZ", SDL_SCANCODE_Z}, {"KeyX", SDL_SCANCODE_X},
    {"KeyC", SDL_SCANCODE_C}, {"KeyV", SDL_SCANCODE_V}, {"KeyB", SDL_SCANCODE_B}, {"KeyN", SDL_SCANCODE_N},
    {"KeyM", SDL_SCANCODE_M}, {"Comma", SDL_SCANCODE_COMMA}, {"Period", SDL_SCANCODE_PERIOD},
    {"Slash", SDL_SCANCODE_SLASH}, {"Space", SDL_SCANCODE_SPACE}, {"CapsLock", SDL_SCANCODE_CAPSLOCK},
    {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH}, {"F1", SDL_SCANCODE_F1}, {"F2", SDL_SCANCODE_F2},
    {"F3", SDL_SCANCODE_F3}, {"F4", SDL_SCANCODE_F4}, {"F5", SDL_SCANCODE_F5}, {"F6", SDL_SCANCODE_F6},
    {"F7", SDL_SCANCODE_F7}, {"F8", SDL_SCANCODE_F8}, {"F9", SDL_SCANCODE_F9}, {"F10", SDL_SCANCODE_F10},
    {"F11", SDL_SCANCODE_F11}, {"F12", SDL_SCANCODE_F12}, {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
    {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR}, {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS}, {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
    {"Numpad7", SDL_SCANCODE_KP_7}, {"Numpad8", SDL_SCANCODE_KP_8}, {"Numpad9", SDL_SCANCODE_KP_9},
    {"Numpad4", SDL_SCANCODE_KP_4}, {"Numpad5", SDL_SCANCODE_KP_5}, {"Numpad6", SDL_SCANCODE_KP_6},
    {"Numpad1", SDL_SCANCODE_KP_1}, {"Numpad2", SDL_SCANCODE_KP_2}, {"Numpad3", SDL_SCANCODE_KP_3},
    {"Numpad0", SDL_SCANCODE_KP_0}, {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER}, {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    {"Insert", SDL_SCANCODE_INSERT}, {"Delete", SDL_SCANCODE_DELETE}, {"Home", SDL_SCANCODE_HOME},
    {"End", SDL_SCANCODE_END}, {"PageUp", SDL_SCANCODE_PAGEUP}, {"PageDown", SDL_SCANCODE_PAGEDOWN},
    {"ArrowUp", SDL_SCANCODE_UP}, {"ArrowLeft", SDL_SCANCODE_LEFT}, {"ArrowRight", SDL_SCANCODE_RIGHT},
    {"ArrowDown", SDL_SCANCODE_DOWN}, {"ContextMenu", SDL_SCANCODE_APPLICATION},
    {"ControlLeft", SDL_SCANCODE_LCTRL}, {"ControlRight", SDL_SCANCODE_RCTRL},
    {"ShiftLeft", SDL_SCANCODE_LSHIFT}, {"ShiftRight", SDL_SCANCODE_RSHIFT}, {"AltLeft", SDL_SCANCODE_LALT},
    {"AltRight", SDL_SCANCODE_RALT}, {"MetaLeft", SDL_SCANCODE_LGUI}, {"MetaRight", SDL_SCANCODE_RGUI},
    {"OSLeft", SDL_SCANCODE_LGUI}, {"OSRight", SDL_SCANCODE_RGUI},
};

// Checks both directions. The first loop goes from each browser key through same_key to its
// scancode and compares the bytes; the second goes through SDL's scancodes and looks for ones that
// send something but were not reached by the first. A key added to the browser's table therefore
// needs a row in same_key, and a key added to the window's table needs a browser key that leads to
// it.
TEST(BrowserAndWindowKeys, EveryKeySendsTheSameBytesFromEither) {
    // A set, because two browser names may lead to one scancode: MetaLeft and OSLeft both stand
    // for SDL_SCANCODE_LGUI.
    std::set<SDL_Scancode> covered;
    for (const BrowserKey& key : browser_keys()) {
        const auto twin = same_key.find(key.code);
        // Has to end the test rather than only note the failure, since twin is dereferenced below
        // and would be the end of the map.
        ASSERT_NE(twin, same_key.end()) << key.code << " has no window twin in this test";
        // Press and release are separate byte sequences, so each is compared by itself. Two empty
        // sequences count as equal here.
        for (bool released : {false, true}) {
            EXPECT_EQ(bytes(browser_scan_bytes(key.code, released)), bytes(scan_bytes(twin->second, released)))
                << key.code << (released ? " released" : " pressed");
        }
        // Only scancodes reached from browser_keys() are noted. A row of same_key whose name the
        // browser's table lacks covers nothing, so it cannot hide a gap from the loop below.
        covered.insert(twin->second);
    }
    // And the window sends nothing the page cannot: the ISO key beside
    // Enter, which browsers call Backslash, is the only one without a name.
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        // SDL numbers its scancodes by USB usage, so 4 is SDL_SCANCODE_A; the range also has
        // numbers that belong to no key.
        const auto scancode = static_cast<SDL_Scancode>(i);
        // Asking for the press is enough to learn whether the window sends the key at all, and
        // scancodes with a count of 0 need no browser name. If another key is ever to be sent by
        // the window alone, it has to be excepted here as well.
        if (scan_bytes(scancode, false).count > 0 && scancode != SDL_SCANCODE_NONUSHASH) {
            // An expectation, not an assertion, so one run lists every scancode that lacks a
            // browser name.
            EXPECT_TRUE(covered.count(scancode)) << SDL_GetScancodeName(scancode) << " has no browser name";
        }
    }
}

}  // namespace
}  // namespace mode13
