// Which bytes each window key event becomes, by SDL's names of the keys.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/sdl_keys.h"

namespace mode13 {
namespace {

std::vector<int> bytes_of(SDL_Scancode scancode, bool released) {
    const ScanBytes scan = scan_bytes(scancode, released);
    return std::vector<int>(scan.bytes, scan.bytes + scan.count);
}

TEST(ScanBytes, KeysSendTheirSet1MakeAndBreakCodes) {
    struct Case {
        SDL_Scancode key;
        std::vector<int> press;  // the release is the same with 0x80 on the last byte
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, {0x01}},
        {SDL_SCANCODE_1, {0x02}},
        {SDL_SCANCODE_5, {0x06}},
        {SDL_SCANCODE_9, {0x0A}},
        {SDL_SCANCODE_0, {0x0B}},
        {SDL_SCANCODE_MINUS, {0x0C}},
        {SDL_SCANCODE_EQUALS, {0x0D}},
        {SDL_SCANCODE_Q, {0x10}},
        {SDL_SCANCODE_P, {0x19}},
        {SDL_SCANCODE_A, {0x1E}},
        {SDL_SCANCODE_L, {0x26}},
        {SDL_SCANCODE_Z, {0x2C}},
        {SDL_SCANCODE_M, {0x32}},
        {SDL_SCANCODE_RETURN, {0x1C}},
        {SDL_SCANCODE_SPACE, {0x39}},
        {SDL_SCANCODE_BACKSPACE, {0x0E}},
        {SDL_SCANCODE_TAB, {0x0F}},
        {SDL_SCANCODE_F1, {0x3B}},
        {SDL_SCANCODE_F10, {0x44}},
        {SDL_SCANCODE_F11, {0x57}},
        {SDL_SCANCODE_F12, {0x58}},
        {SDL_SCANCODE_LSHIFT, {0x2A}},
        {SDL_SCANCODE_RSHIFT, {0x36}},
        {SDL_SCANCODE_LCTRL, {0x1D}},
        {SDL_SCANCODE_LALT, {0x38}},
        // The keypad, with or without Num Lock: no prefix.
        {SDL_SCANCODE_KP_8, {0x48}},
        {SDL_SCANCODE_KP_4, {0x4B}},
        {SDL_SCANCODE_KP_6, {0x4D}},
        {SDL_SCANCODE_KP_2, {0x50}},
        {SDL_SCANCODE_KP_7, {0x47}},
        {SDL_SCANCODE_KP_9, {0x49}},
        {SDL_SCANCODE_KP_5, {0x4C}},
        {SDL_SCANCODE_KP_1, {0x4F}},
        {SDL_SCANCODE_KP_3, {0x51}},
        {SDL_SCANCODE_KP_0, {0x52}},
        {SDL_SCANCODE_KP_PERIOD, {0x53}},
        {SDL_SCANCODE_KP_MINUS, {0x4A}},
        {SDL_SCANCODE_KP_PLUS, {0x4E}},
        {SDL_SCANCODE_KP_MULTIPLY, {0x37}},
        {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}},
        // The extended keys: 0xE0, then the code of their twin.
        {SDL_SCANCODE_UP, {0xE0, 0x48}},
        {SDL_SCANCODE_LEFT, {0xE0, 0x4B}},
        {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}},
        {SDL_SCANCODE_DOWN, {0xE0, 0x50}},
        {SDL_SCANCODE_HOME, {0xE0, 0x47}},
        {SDL_SCANCODE_END, {0xE0, 0x4F}},
        {SDL_SCANCODE_PAGEUP, {0xE0, 0x49}},
        {SDL_SCANCODE_PAGEDOWN, {0xE0, 0x51}},
        {SDL_SCANCODE_INSERT, {0xE0, 0x52}},
        {SDL_SCANCODE_DELETE, {0xE0, 0x53}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}},
        {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}},
        {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}},
        {SDL_SCANCODE_RALT, {0xE0, 0x38}},
        {SDL_SCANCODE_LGUI, {0xE0, 0x5B}},
        {SDL_SCANCODE_RGUI, {0xE0, 0x5C}},
        {SDL_SCANCODE_APPLICATION, {0xE0, 0x5D}},
        // Keys a PC keyboard does not have send nothing.
        {SDL_SCANCODE_UNKNOWN, {}},
        {SDL_SCANCODE_F13, {}},
        {SDL_SCANCODE_AUDIOPLAY, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> release = c.press;
        if (!release.empty()) {
            release.back() |= 0x80;
        }
        EXPECT_EQ(bytes_of(c.key, false), c.press) << SDL_GetScancodeName(c.key) << " pressed";
        EXPECT_EQ(bytes_of(c.key, true), release) << SDL_GetScancodeName(c.key) << " released";
    }
}

// A slip in the table gives two keys one code; only the ISO key beside
// Enter shares the US backslash's position and so its code.
TEST(ScanBytes, NoTwoKeysSendTheSameBytes) {
    std::map<std::vector<int>, SDL_Scancode> seen;
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        const auto key = static_cast<SDL_Scancode>(i);
        const std::vector<int> press = bytes_of(key, false);
        if (press.empty() || key == SDL_SCANCODE_NONUSHASH) {
            continue;
        }
        const auto [where, added] = seen.emplace(press, key);
        EXPECT_TRUE(added) << SDL_GetScancodeName(key) << " sends the bytes of "
                           << SDL_GetScancodeName(where->second);
        EXPECT_LT(press.back(), 0x80) << SDL_GetScancodeName(key);
    }
    EXPECT_EQ(bytes_of(SDL_SCANCODE_NONUSHASH, false), bytes_of(SDL_SCANCODE_BACKSLASH, false));
}

}  // namespace
}  // namespace mode13
