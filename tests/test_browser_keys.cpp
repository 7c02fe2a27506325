// Which bytes each of the browser's key events becomes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/browser_keys.h"

namespace mode13 {
namespace {

std::vector<int> bytes_of(std::string_view code, bool released) {
    const ScanBytes scan = browser_scan_bytes(code, released);
    return std::vector<int>(scan.bytes, scan.bytes + scan.count);
}

TEST(BrowserKeys, KeysSendTheirSet1MakeAndBreakCodes) {
    struct Case {
        const char* code;
        std::vector<int> press;  // the release is the same with 0x80 on the last byte
    };
    const Case cases[] = {
        {"Escape", {0x01}},
        {"Digit1", {0x02}},
        {"Digit0", {0x0B}},
        {"Minus", {0x0C}},
        {"Equal", {0x0D}},
        {"KeyQ", {0x10}},
        {"KeyA", {0x1E}},
        {"KeyM", {0x32}},
        {"Enter", {0x1C}},
        {"Space", {0x39}},
        {"Backslash", {0x2B}},
        {"IntlBackslash", {0x56}},
        {"F1", {0x3B}},
        {"F10", {0x44}},
        {"F11", {0x57}},
        {"F12", {0x58}},
        {"ShiftLeft", {0x2A}},
        {"ShiftRight", {0x36}},
        {"ControlLeft", {0x1D}},
        {"AltLeft", {0x38}},
        // The keypad, with or without Num Lock: no prefix.
        {"Numpad8", {0x48}},
        {"Numpad4", {0x4B}},
        {"Numpad6", {0x4D}},
        {"Numpad2", {0x50}},
        {"Numpad5", {0x4C}},
        {"NumpadSubtract", {0x4A}},
        {"NumpadAdd", {0x4E}},
        {"NumLock", {0x45}},
        // The extended keys: 0xE0, then the code of their twin.
        {"ArrowUp", {0xE0, 0x48}},
        {"ArrowLeft", {0xE0, 0x4B}},
        {"ArrowRight", {0xE0, 0x4D}},
        {"ArrowDown", {0xE0, 0x50}},
        {"Home", {0xE0, 0x47}},
        {"PageDown", {0xE0, 0x51}},
        {"Delete", {0xE0, 0x53}},
        {"NumpadEnter", {0xE0, 0x1C}},
        {"NumpadDivide", {0xE0, 0x35}},
        {"ControlRight", {0xE0, 0x1D}},
        {"AltRight", {0xE0, 0x38}},
        {"MetaLeft", {0xE0, 0x5B}},
        {"OSLeft", {0xE0, 0x5B}},
        {"ContextMenu", {0xE0, 0x5D}},
        // Keys a PC keyboard does not have, and names no browser gives.
        {"", {}},
        {"F13", {}},
        {"MediaPlayPause", {}},
        {"Lang1", {}},
        {"IntlRo", {}},
        {"arrowleft", {}},
        {"ArrowLeft ", {}},
    };
    for (const Case& c : cases) {
        std::vector<int> release = c.press;
        if (!release.empty()) {
            release.back() |= 0x80;
        }
        EXPECT_EQ(bytes_of(c.code, false), c.press) << "'" << c.code << "' pressed";
        EXPECT_EQ(bytes_of(c.code, true), release) << "'" << c.code << "' released";
    }
}

// A slip in the table gives two keys one code, or one name two entries;
// only the old names of the Windows keys stand for the new ones.
TEST(BrowserKeys, NoTwoKeysSendTheSameBytes) {
    const std::map<std::string_view, std::string_view> old_names = {{"OSLeft", "MetaLeft"}, {"OSRight", "MetaRight"}};
    std::map<std::vector<int>, std::string_view> seen;
    for (const BrowserKey& key : browser_keys()) {
        EXPECT_EQ(browser_keys()[static_cast<size_t>(browser_key_index(key.code))].code, key.code);
        const std::vector<int> press = bytes_of(key.code, false);
        ASSERT_FALSE(press.empty()) << key.code;
        EXPECT_LT(press.back(), 0x80) << key.code;
        if (auto old = old_names.find(key.code); old != old_names.end()) {
            EXPECT_EQ(press, bytes_of(old->second, false)) << key.code;
            continue;
        }
        const auto [where, added] = seen.emplace(press, key.code);
        EXPECT_TRUE(added) << key.code << " sends the bytes of " << where->second;
    }
}

}  // namespace
}  // namespace mode13
