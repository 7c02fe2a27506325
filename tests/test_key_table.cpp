// The keys by their place, held against the keyboard's own codes: a list
// of the PC keyboard's scan code set 1 make codes written out here, apart
// from the table the window and the browser read.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/key_table.h"
#include "tests/key_tables.h"

namespace mode13 {
namespace {

struct PcKey {
    const char* code;        // KeyboardEvent.code of the place
    int usage;               // its USB usage number (SDL's scancode)
    std::vector<int> press;  // what the keyboard sends; the release sets 0x80 on the last byte
};

// In the order of their make codes.
const PcKey pc_keyboard[] = {
    {"Escape", 0x29, {0x01}},
    {"Digit1", 0x1E, {0x02}},
    {"Digit2", 0x1F, {0x03}},
    {"Digit3", 0x20, {0x04}},
    {"Digit4", 0x21, {0x05}},
    {"Digit5", 0x22, {0x06}},
    {"Digit6", 0x23, {0x07}},
    {"Digit7", 0x24, {0x08}},
    {"Digit8", 0x25, {0x09}},
    {"Digit9", 0x26, {0x0A}},
    {"Digit0", 0x27, {0x0B}},
    {"Minus", 0x2D, {0x0C}},
    {"Equal", 0x2E, {0x0D}},
    {"Backspace", 0x2A, {0x0E}},
    {"Tab", 0x2B, {0x0F}},
    {"KeyQ", 0x14, {0x10}},
    {"KeyW", 0x1A, {0x11}},
    {"KeyE", 0x08, {0x12}},
    {"KeyR", 0x15, {0x13}},
    {"KeyT", 0x17, {0x14}},
    {"KeyY", 0x1C, {0x15}},
    {"KeyU", 0x18, {0x16}},
    {"KeyI", 0x0C, {0x17}},
    {"KeyO", 0x12, {0x18}},
    {"KeyP", 0x13, {0x19}},
    {"BracketLeft", 0x2F, {0x1A}},
    {"BracketRight", 0x30, {0x1B}},
    {"Enter", 0x28, {0x1C}},
    {"ControlLeft", 0xE0, {0x1D}},
    {"KeyA", 0x04, {0x1E}},
    {"KeyS", 0x16, {0x1F}},
    {"KeyD", 0x07, {0x20}},
    {"KeyF", 0x09, {0x21}},
    {"KeyG", 0x0A, {0x22}},
    {"KeyH", 0x0B, {0x23}},
    {"KeyJ", 0x0D, {0x24}},
    {"KeyK", 0x0E, {0x25}},
    {"KeyL", 0x0F, {0x26}},
    {"Semicolon", 0x33, {0x27}},
    {"Quote", 0x34, {0x28}},
    {"Backquote", 0x35, {0x29}},
    {"ShiftLeft", 0xE1, {0x2A}},
    {"Backslash", 0x31, {0x2B}},
    {"", 0x32, {0x2B}},  // the ISO key beside Enter, which browsers also call Backslash
    {"KeyZ", 0x1D, {0x2C}},
    {"KeyX", 0x1B, {0x2D}},
    {"KeyC", 0x06, {0x2E}},
    {"KeyV", 0x19, {0x2F}},
    {"KeyB", 0x05, {0x30}},
    {"KeyN", 0x11, {0x31}},
    {"KeyM", 0x10, {0x32}},
    {"Comma", 0x36, {0x33}},
    {"Period", 0x37, {0x34}},
    {"Slash", 0x38, {0x35}},
    {"ShiftRight", 0xE5, {0x36}},
    {"NumpadMultiply", 0x55, {0x37}},
    {"AltLeft", 0xE2, {0x38}},
    {"Space", 0x2C, {0x39}},
    {"CapsLock", 0x39, {0x3A}},
    {"F1", 0x3A, {0x3B}},
    {"F2", 0x3B, {0x3C}},
    {"F3", 0x3C, {0x3D}},
    {"F4", 0x3D, {0x3E}},
    {"F5", 0x3E, {0x3F}},
    {"F6", 0x3F, {0x40}},
    {"F7", 0x40, {0x41}},
    {"F8", 0x41, {0x42}},
    {"F9", 0x42, {0x43}},
    {"F10", 0x43, {0x44}},
    {"NumLock", 0x53, {0x45}},
    {"ScrollLock", 0x47, {0x46}},
    {"Numpad7", 0x5F, {0x47}},
    {"Numpad8", 0x60, {0x48}},
    {"Numpad9", 0x61, {0x49}},
    {"NumpadSubtract", 0x56, {0x4A}},
    {"Numpad4", 0x5C, {0x4B}},
    {"Numpad5", 0x5D, {0x4C}},
    {"Numpad6", 0x5E, {0x4D}},
    {"NumpadAdd", 0x57, {0x4E}},
    {"Numpad1", 0x59, {0x4F}},
    {"Numpad2", 0x5A, {0x50}},
    {"Numpad3", 0x5B, {0x51}},
    {"Numpad0", 0x62, {0x52}},
    {"NumpadDecimal", 0x63, {0x53}},
    {"IntlBackslash", 0x64, {0x56}},
    {"F11", 0x44, {0x57}},
    {"F12", 0x45, {0x58}},
    // The keys added to the 84-key keyboard: 0xE0, then a code of the old keys.
    {"NumpadEnter", 0x58, {0xE0, 0x1C}},
    {"ControlRight", 0xE4, {0xE0, 0x1D}},
    {"NumpadDivide", 0x54, {0xE0, 0x35}},
    {"AltRight", 0xE6, {0xE0, 0x38}},
    {"Home", 0x4A, {0xE0, 0x47}},
    {"ArrowUp", 0x52, {0xE0, 0x48}},
    {"PageUp", 0x4B, {0xE0, 0x49}},
    {"ArrowLeft", 0x50, {0xE0, 0x4B}},
    {"ArrowRight", 0x4F, {0xE0, 0x4D}},
    {"End", 0x4D, {0xE0, 0x4F}},
    {"ArrowDown", 0x51, {0xE0, 0x50}},
    {"PageDown", 0x4E, {0xE0, 0x51}},
    {"Insert", 0x49, {0xE0, 0x52}},
    {"Delete", 0x4C, {0xE0, 0x53}},
    {"MetaLeft", 0xE3, {0xE0, 0x5B}},
    {"MetaRight", 0xE7, {0xE0, 0x5C}},
    {"ContextMenu", 0x65, {0xE0, 0x5D}},
};

std::vector<int> bytes(ScanBytes scan) { return std::vector<int>(scan.bytes, scan.bytes + scan.count); }

std::vector<int> release_of(std::vector<int> press) {
    if (!press.empty()) {
        press.back() |= 0x80;
    }
    return press;
}

TEST(KeyTable, EveryKeySendsItsMakeAndBreakCodesFromEitherName) {
    for (const PcKey& key : pc_keyboard) {
        SCOPED_TRACE(testing::Message() << "'" << key.code << "', usage 0x" << std::hex << key.usage);
        const uint16_t by_usage = pc_key_at_usage(key.usage);
        EXPECT_EQ(bytes(key_event_bytes(by_usage, false)), key.press) << "pressed, by usage";
        EXPECT_EQ(bytes(key_event_bytes(by_usage, true)), release_of(key.press)) << "released, by usage";
        if (*key.code != '\0') {
            const uint16_t by_name = pc_key_named(key.code);
            EXPECT_EQ(bytes(key_event_bytes(by_name, false)), key.press) << "pressed, by name";
            EXPECT_EQ(bytes(key_event_bytes(by_name, true)), release_of(key.press)) << "released, by name";
        }
    }
}

// Every place of the table is one of the list's, so none goes unchecked.
TEST(KeyTable, HoldsTheListsKeysAndNoOthers) {
    std::set<int> usages;
    for (const KeyPlace& place : key_places()) {
        EXPECT_TRUE(usages.insert(place.usage).second) << "usage 0x" << std::hex << place.usage << " twice";
        bool listed = false;
        for (const PcKey& key : pc_keyboard) {
            listed = listed || (key.usage == place.usage && key.code == place.code);
        }
        EXPECT_TRUE(listed) << "'" << place.code << "' at usage 0x" << std::hex << place.usage << " is not listed";
    }
    EXPECT_EQ(usages.size(), std::size(pc_keyboard));
}

TEST(KeyTable, KeysThePcKeyboardLacksSendNothing) {
    // F13, the media keys, the Japanese and Korean keys, and names no browser gives.
    for (const char* code : {"", "F13", "MediaPlayPause", "Lang1", "IntlRo", "arrowleft", "ArrowLeft ", "Fn"}) {
        EXPECT_EQ(pc_key_named(code), 0) << "'" << code << "'";
    }
    for (int usage : {-1, 0x00, 0x03, 0x46, 0x48, 0x66, 0x68, 0x7F, 0x87, 0x90, 0xDF, 0xE8, 0x100, 0x10000}) {
        EXPECT_EQ(pc_key_at_usage(usage), 0) << "usage 0x" << std::hex << usage;
    }
    // Older browsers' names for the Windows keys.
    EXPECT_EQ(pc_key_named("OSLeft"), pc_key_named("MetaLeft"));
    EXPECT_EQ(pc_key_named("OSRight"), pc_key_named("MetaRight"));
}

// The keys the viewer reads, by their places: the keypad's arrows and its 7
// (Home) reach the entries of the separate keys; Space, ".", ",", F11 and
// F12 their own.
TEST(KeyTable, TheViewersKeysReachTheEntriesItReads) {
    struct Case {
        const char* code;
        int entry;
    };
    const Case cases[] = {
        {"Escape", 1},     {"Minus", 12},    {"Equal", 13},      {"ArrowUp", 72}, {"Numpad8", 72},
        {"ArrowLeft", 75}, {"Numpad4", 75},  {"ArrowRight", 77}, {"Numpad6", 77}, {"ArrowDown", 80},
        {"Numpad2", 80},   {"Home", 0x47},   {"Numpad7", 0x47},  {"Space", 0x39}, {"Period", 0x34},
        {"Comma", 0x33},   {"F11", 0x57},    {"F12", 0x58},
    };
    for (const Case& c : cases) {
        headless_reset();
        for (bool released : {false, true}) {
            const ScanBytes scan = key_event_bytes(pc_key_named(c.code), released);
            for (int i = 0; i < scan.count; ++i) {
                key_handler(scan.bytes[i]);
            }
            test::expect_key_entries({{c.entry, released ? 0 : 1, 1}},
                                     (std::string(c.code) + (released ? " released" : " pressed")).c_str());
        }
    }
    headless_reset();
}

}  // namespace
}  // namespace mode13
