/*
 * Feeds raw scan code bytes to key_handler and checks the shared tables it fills: which keys are
 * down, which have been hit, and how many presses each had. The first two tests call the handler
 * directly. The last lets poll_keyboard deliver a script, which works only between
 * install_key_handler and remove_key_handler. The tables outlive a test, so every case starts from
 * headless_reset.
 */
#include <gtest/gtest.h>

#include "platform/headless.h"
#include "tests/key_tables.h"

namespace mode13 {
namespace {

using test::KeyEntry;

TEST(KeyHandler, ByteSequencesEndInTheseTableEntries) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<KeyEntry> after;
    };
    // An entry reads index, down, hit. 0x4B is 75 and its release 0xCB is 0x4B with 0x80 set, so
    // press and release leave {75, 0, 1}: down falls back, hit stays.
    const Case cases[] = {
        {"press", {0x4B}, {{75, 1, 1}}},
        {"auto-repeat changes nothing", {0x4B, 0x4B, 0x4B}, {{75, 1, 1}}},
        {"press, release", {0x4B, 0xCB}, {{75, 0, 1}}},
        {"press, release, press", {0x4B, 0xCB, 0x4B}, {{75, 1, 1}}},
        {"release never pressed", {0xCD}, {{77, 0, 0}}},
        {"separate up arrow", {0xE0, 0x48}, {{72, 1, 1}, {96, 0, 0}}},
        {"separate up arrow released", {0xE0, 0x48, 0xE0, 0xC8}, {{72, 0, 1}}},
        // The prefixes are the break codes of 96 and 97.
        {"0xE0 releases 96", {0x60, 0xE0}, {{96, 0, 1}}},
        {"0xE1 releases 97", {0x61, 0xE1}, {{97, 0, 1}}},
        {"0x00 is the make code of 0", {0x00}, {{0, 1, 1}}},
        {"0xFF is the break code of 127", {0x7F, 0xFF}, {{127, 0, 1}}},
        {"Esc latches", {0x01, 0x81}, {{1, 0, 1}}},
    };
    for (const Case& c : cases) {
        headless_reset();
        for (uint8_t byte : c.bytes) {
            key_handler(byte);
        }
        test::expect_key_entries(c.after, c.what);
    }
}

// key_presses counts new presses only: auto-repeats and releases add none.
TEST(KeyHandler, PressesAreCountedOnceEach) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t presses;  // of Space, 0x39
    };
    const Case cases[] = {
        {"press", {0x39}, 1},
        {"auto-repeat", {0x39, 0x39, 0x39}, 1},
        {"press, release, press", {0x39, 0xB9, 0x39}, 2},
        {"release never pressed", {0xB9}, 0},
        {"three presses", {0x39, 0xB9, 0x39, 0xB9, 0x39, 0xB9}, 3},
    };
    for (const Case& c : cases) {
        headless_reset();
        for (uint8_t byte : c.bytes) {
            key_handler(byte);
        }
        EXPECT_EQ(key_presses[0x39], c.presses) << c.what;
    }
    headless_reset();
}

TEST(KeyHandler, ScriptReachesTheHandlerOnlyWhileInstalledAndAtItsPass) {
    headless_reset();
    // The steps are out of pass order on purpose; the two for pass 3 must still arrive in the
    // order given here.
    headless_set_key_script({{3, {0x4D}}, {1, {0x4B}}, {3, {0xCD}}});
    poll_keyboard();
    poll_keyboard();
    EXPECT_EQ(key_down[75], 0);  // not installed yet: nothing delivered, no pass counted
    install_key_handler();
    poll_keyboard();  // pass 0, before the Esc test of start-up
    EXPECT_EQ(key_down[75], 0);
    poll_keyboard();  // pass 1
    EXPECT_EQ(key_down[75], 1);
    poll_keyboard();  // pass 2
    // The hit flag outlasts a release, so a zero here proves that nothing of pass 3 came early.
    EXPECT_EQ(key_hit[77], 0);
    poll_keyboard();  // pass 3: press then release, in file order
    EXPECT_EQ(key_down[77], 0);
    EXPECT_EQ(key_hit[77], 1);
    remove_key_handler();
    headless_reset();
}

}  // namespace
}  // namespace mode13
