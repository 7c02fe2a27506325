// The window machine on SDL's dummy video driver: events pushed into SDL's
// queue reach the key tables, and what present_frame draws is read back from
// the software renderer.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl_window.h"
#include "tests/key_tables.h"

namespace mode13 {
namespace {

// Drives the window along both of its paths. Input starts as a made-up SDL event in the queue and
// reaches key_down and key_hit only when poll_keyboard() runs, so the keyboard tests push, poll,
// then look at the tables. Output starts as a palette and a frame of indices, goes through
// upload_palette() and present_frame(), and comes back through read_back() as pixels to compare
// with computed colours. The tables, sdl_window and sdl_renderer live outside the fixture, so it
// opens the window, installs the handler and clears the tables round each test. The widening and
// title tests are pure functions and need no window.
class Window : public testing::Test {
protected:
    void SetUp() override {
        // SDL reads this variable when its video subsystem starts, so it has to be set before the
        // graphics mode is.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        clear_tables();
        const auto message = set_graphics_mode();
        // A fatal failure here leaves SetUp() at once: the handler is not installed and the test
        // body is skipped, but TearDown() still runs.
        ASSERT_FALSE(message) << *message;
        install_key_handler();
    }

    void TearDown() override {
        // Undoes SetUp() in reverse: the handler goes first, while the window still exists.
        remove_key_handler();
        restore_video_mode();
        clear_tables();
    }

    static void clear_tables() { test::clear_key_tables(); }

    // Queues one key event for the test window without handling it. A modifier travels only in
    // mod; no event of the Alt key itself is sent.
    static void push_key(SDL_Scancode scancode, bool pressed, bool repeat = false,
                         Uint16 mod = KMOD_NONE) {
        SDL_Event event{};
        event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(sdl_window);
        event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        event.key.keysym.mod = mod;
        // SDL_PushEvent() gives 1 when the event is queued, 0 when a filter drops it and a
        // negative value on error, so the comparison with 1 catches both failures. The assertion
        // leaves only this helper, not the test that called it.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    static void push_window_event(SDL_WindowEventID what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(sdl_window);
        event.window.event = what;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
};

// --- keyboard ----------------------------------------------------------------

struct Key {
    SDL_Scancode key;
    bool pressed;
    bool repeat = false;
};

using test::KeyEntry;

// Each case plays its events into freshly cleared tables and polls once, so a single poll has to
// take the whole queue. An entry such as {13, 0, 1} reads as code 13, no longer down, but hit:
// releasing a key clears its down state and leaves the hit on record.
TEST_F(Window, KeyEventsEndInTheseTableEntries) {
    struct Case {
        const char* what;
        std::vector<Key> events;
        std::vector<KeyEntry> after;
        bool prefixed;  // a 0xE0 went out: it releases entry 96, which nothing else touches
    };
    const Case cases[] = {
        {"press", {{SDL_SCANCODE_MINUS, true}}, {{12, 1, 1}}, false},
        {"auto-repeat keeps the key held",
         {{SDL_SCANCODE_EQUALS, true}, {SDL_SCANCODE_EQUALS, true, true}, {SDL_SCANCODE_EQUALS, true, true}},
         {{13, 1, 1}}, false},
        {"release after repeats",
         {{SDL_SCANCODE_EQUALS, true}, {SDL_SCANCODE_EQUALS, true, true}, {SDL_SCANCODE_EQUALS, false}},
         {{13, 0, 1}}, false},
        {"press, release, press", {{SDL_SCANCODE_A, true}, {SDL_SCANCODE_A, false}, {SDL_SCANCODE_A, true}},
         {{0x1E, 1, 1}}, false},
        // The separate arrows and the keypad's share their entries.
        {"separate up arrow", {{SDL_SCANCODE_UP, true}}, {{72, 1, 1}}, true},
        {"keypad up arrow", {{SDL_SCANCODE_KP_8, true}}, {{72, 1, 1}}, false},
        {"separate left, right, down arrows",
         {{SDL_SCANCODE_LEFT, true}, {SDL_SCANCODE_RIGHT, true}, {SDL_SCANCODE_DOWN, true}},
         {{75, 1, 1}, {77, 1, 1}, {80, 1, 1}}, true},
        {"keypad left, right, down arrows",
         {{SDL_SCANCODE_KP_4, true}, {SDL_SCANCODE_KP_6, true}, {SDL_SCANCODE_KP_2, true}},
         {{75, 1, 1}, {77, 1, 1}, {80, 1, 1}}, false},
        {"separate arrow released by the keypad's",
         {{SDL_SCANCODE_LEFT, true}, {SDL_SCANCODE_KP_4, false}}, {{75, 0, 1}}, true},
        {"keypad arrow released by the separate one",
         {{SDL_SCANCODE_KP_6, true}, {SDL_SCANCODE_RIGHT, false}}, {{77, 0, 1}}, true},
        {"Esc latches", {{SDL_SCANCODE_ESCAPE, true}, {SDL_SCANCODE_ESCAPE, false}}, {{1, 0, 1}}, false},
    };
    for (const Case& c : cases) {
        clear_tables();
        // Marked as held beforehand, since a release of an entry that is already 0 would not show.
        // 0xE0 is 0x80 + 0x60, which the tables take as the release of code 0x60, or 96; a case
        // without a prefix must leave the 1 in place.
        key_down[96] = 1;
        for (const Key& k : c.events) {
            push_key(k.key, k.pressed, k.repeat);
        }
        poll_keyboard();
        test::expect_key_entries(c.after, c.what);
        EXPECT_EQ(key_down[96], c.prefixed ? 0 : 1) << c.what << ": key_down[96]";
    }
}

TEST_F(Window, ClosingTheWindowIsAPressOfEsc) {
    for (bool quit : {false, true}) {
        // Esc's hit stays latched, so without this the second round would pass on what the first
        // one left.
        clear_tables();
        if (quit) {
            SDL_Event event{};
            event.type = SDL_QUIT;
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        } else {
            push_window_event(SDL_WINDOWEVENT_CLOSE);
        }
        poll_keyboard();
        EXPECT_EQ(key_hit[1], 1) << (quit ? "SDL_QUIT" : "window closed");
        // Latched: later passes still see it.
        poll_keyboard();
        EXPECT_EQ(key_hit[1], 1);
    }
}

TEST_F(Window, LosingFocusReleasesEveryHeldKey) {
    for (SDL_Scancode key : {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_8, SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS,
                             SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z}) {
        push_key(key, true);
    }
    push_key(SDL_SCANCODE_RIGHT, true, true);
    // Z is already up when the focus goes, while Right is down with a repeat behind it; both must
    // end at 0.
    push_key(SDL_SCANCODE_Z, false);
    poll_keyboard();
    // Shows that keys really were held, one by its 0xE0 code (Left, 75) and one by its plain
    // keypad code (8, 72). Otherwise the loop below could pass on tables that were never filled.
    ASSERT_EQ(key_down[75], 1);
    ASSERT_EQ(key_down[72], 1);

    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    poll_keyboard();
    for (int code = 0; code < 128; ++code) {
        EXPECT_EQ(key_down[code], 0) << "key_down[" << code << "] still held";
    }
    EXPECT_EQ(key_hit[12], 1);  // the presses themselves stay on record
    // Back in focus, a key pressed again is a new press.
    push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    push_key(SDL_SCANCODE_LEFT, true);
    poll_keyboard();
    EXPECT_EQ(key_down[75], 1);
}

TEST_F(Window, KeysReachTheTablesOnlyWhileTheHandlerIsInstalled) {
    remove_key_handler();
    push_key(SDL_SCANCODE_LEFT, true);
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    poll_keyboard();
    EXPECT_EQ(key_down[75], 0);
    EXPECT_EQ(key_hit[1], 0);
    // TearDown() removes the handler again, so it is put back to keep installing and removing in
    // pairs.
    install_key_handler();
}

TEST_F(Window, AltEnterTogglesFullScreenAndSendsNoEnter) {
    const Uint32 full = SDL_WINDOW_FULLSCREEN_DESKTOP;
    push_key(SDL_SCANCODE_RETURN, true, false, KMOD_LALT);
    poll_keyboard();
    // SDL_WINDOW_FULLSCREEN_DESKTOP is more than one bit, so the masked flags are compared with
    // the whole value; a plain non-zero test would pass with only part of it set.
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window) & full, full);
    EXPECT_EQ(key_hit[0x1C], 0);
    push_key(SDL_SCANCODE_RETURN, true, true, KMOD_LALT);  // a held Enter repeating: no second toggle
    push_key(SDL_SCANCODE_RETURN, false, false, KMOD_LALT);
    poll_keyboard();
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window) & full, full);
    // The way back uses the other Enter and the other Alt, so both pairs are covered by one round
    // trip.
    push_key(SDL_SCANCODE_KP_ENTER, true, false, KMOD_RALT);
    poll_keyboard();
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window) & full, 0u);
    // Enter alone is a key like any other.
    push_key(SDL_SCANCODE_RETURN, true);
    poll_keyboard();
    EXPECT_EQ(key_down[0x1C], 1);
}

// --- display -----------------------------------------------------------------

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// What the renderer holds after a present, one ARGB pixel per output pixel.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    // Pixels are stored row by row without padding: in a 960-wide shot, (480, 360) is element 360
    // * 960 + 480 = 346080. There is no range check, so x and y must lie inside the shot. Alpha is
    // dropped.
    Rgb at(int x, int y) const {
        const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                static_cast<int>(p & 0xFF)};
    }
};

Shot read_back() {
    Shot shot;
    SDL_GetRendererOutputSize(sdl_renderer, &shot.w, &shot.h);
    shot.pixels.resize(static_cast<size_t>(shot.w) * shot.h);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The row pitch is w * 4 bytes, one uint32_t per pixel.
    EXPECT_EQ(SDL_RenderReadPixels(sdl_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot.pixels.data(),
                                   shot.w * 4),
              0)
        << SDL_GetError();
    return shot;
}

// The span has a fixed extent, so frame must hold at least screen_size bytes.
void present(const std::vector<uint8_t>& frame) {
    present_frame(std::span<const uint8_t, screen_size>(frame.data(), screen_size));
}

// Entry i: red i & 63, green 63 - (i & 63), blue i / 4.
std::array<uint8_t, 768> ramp_palette() {
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<uint8_t>(i & 63);
        p[3 * i + 1] = static_cast<uint8_t>(63 - (i & 63));
        // Red and green repeat every 64 entries, and blue tells the repeats apart: entry 6 is (6,
        // 57, 1) and entry 70 is (6, 57, 17). All 256 entries therefore differ, and a wrong index
        // always shows as a wrong colour.
        p[3 * i + 2] = static_cast<uint8_t>(i / 4);
    }
    return p;
}

std::vector<uint8_t> index_pattern() {
    std::vector<uint8_t> frame(screen_size);
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            // The cast wraps modulo 256: x = 300, y = 2 gives 314, stored as 58. A slip of one
            // column changes the index by 1 and a slip of one row by 7, so either is noticed.
            frame[y * screen_width + x] = static_cast<uint8_t>(x + 7 * y);
        }
    }
    return frame;
}

TEST(PaletteWidening, SixBitComponentsSpanBlackToFullIntensity) {
    // The expected values follow four times the component plus its top two bits: 16 gives 64 + 1 =
    // 65 and 63 gives 252 + 3 = 255. The cases sit on both sides of the steps at 16 and 32, where
    // that addition grows.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {31, 125}, {32, 130},
                                         {48, 195}, {62, 251}, {63, 255}};
    for (auto [six, eight] : cases) {
        EXPECT_EQ(widen_component(static_cast<uint8_t>(six)), eight) << six;
    }
}

// WM_NAME's text: one "?" for each character beyond ASCII, however many
// bytes it takes, and for a byte that starts a character cut off at the end.
TEST(AsciiTitle, EachCharacterBeyondAsciiIsOneQuestionMark) {
    // The em dash is the exception and becomes "-", while the en dash becomes "?". Control
    // characters, here tab and 0x7F, turn into "?" too, although they are ASCII.
    const struct {
        const char* utf8;
        const char* ascii;
    } cases[] = {
        {"mode13", "mode13"},
        {"mode13 \u2014 paused at frame 29", "mode13 - paused at frame 29"},
        {"./caf\u00e9.3ds: byte 6", "./caf?.3ds: byte 6"},
        {"\u4e2d\u6587", "??"},
        {"\U0001F600 face", "? face"},
        {"tab\there\x7f", "tab?here?"},
        {"cut \xe2\x80", "cut ?"},
        {"\xe2\x80\x93 en dash", "? en dash"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_title(c.utf8), c.ascii) << c.utf8;
    }
}

TEST_F(Window, OpensAt960By720AndShowsEntry0UntilTheFirstFrame) {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_window), "mode13");
    EXPECT_TRUE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_RESIZABLE);
    const Shot shot = read_back();
    EXPECT_EQ(shot.at(480, 360), (Rgb{0, 0, 0}));
}

// Every screen pixel shows, at the centre of its block, the widened colour
// of the palette entry it holds; the blocks are 3 wide and 3.6 high.
TEST_F(Window, FrameBytesShowTheirEntryOfTheLastPalette) {
    // A first palette, replaced whole by the second.
    std::array<uint8_t, 768> first{};
    // All white, which no ramp entry is, since red 63 there goes with green 0. An entry left over
    // from this palette cannot match by chance.
    first.fill(63);
    upload_palette(first);
    const auto pal = ramp_palette();
    upload_palette(pal);
    const auto frame = index_pattern();
    present(frame);
    const Shot shot = read_back();
    ASSERT_EQ(shot.w, 960);
    ASSERT_EQ(shot.h, 720);
    int wrong = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const int v = frame[y * screen_width + x];
            const Rgb want{widen_component(pal[3 * v]), widen_component(pal[3 * v + 1]),
                           widen_component(pal[3 * v + 2])};
            // Samples the middle of each block. Across, that is the second of three columns; down,
            // it is 3.6 * (y + 0.5) in whole numbers, so y = 1, whose block runs from 3.6 to 7.2,
            // is read at 54 / 10 = 5.
            const Rgb got = shot.at(x * 3 + 1, (y * 36 + 18) / 10);
            // Every mismatch is counted, but only the first five are printed, so a wholly wrong
            // picture does not flood the log.
            if (!(got == want) && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " index " << v << ": shows " << got.r << ","
                              << got.g << "," << got.b << ", wants " << want.r << "," << want.g << ","
                              << want.b;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Resized to another shape, the picture keeps 4:3 in the middle with black
// bars beside or above and below it, and its pixels stay sharp: every
// output pixel is one of the frame's colours or the bars' black.
TEST_F(Window, OtherWindowShapesAreLetterboxedWithSharpPixels) {
    struct Case {
        int w, h;
        SDL_Rect picture;
    };
    // The picture is the largest 4:3 rectangle that fits, centred. At 1000 x 500 the height limits
    // it: 500 * 4 / 3 is 666 in whole pixels, and (1000 - 666) / 2 leaves 167 on the left.
    const Case cases[] = {
        {1200, 720, {120, 0, 960, 720}},
        {960, 900, {0, 90, 960, 720}},
        {400, 300, {0, 0, 400, 300}},
        {1000, 500, {167, 0, 666, 500}},
    };
    std::array<uint8_t, 768> pal{};
    pal[3 * 1] = pal[3 * 1 + 1] = pal[3 * 1 + 2] = 63;  // entry 1 white, the rest black
    pal[3 * 2] = 63;                                    // entry 2 red
    upload_palette(pal);
    // White and red stripes on a white ground, one pixel wide, with a red
    // border round the screen.
    std::vector<uint8_t> frame(screen_size, 1);
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            // Inside the border, red falls where x + y is even, so neighbours across and down
            // differ and any smoothing between them would give a colour that is neither white nor
            // red.
            if (x == 0 || y == 0 || x == screen_width - 1 || y == screen_height - 1 || (x + y) % 2 == 0) {
                frame[y * screen_width + x] = 2;
            }
        }
    }
    for (const Case& c : cases) {
        SDL_SetWindowSize(sdl_window, c.w, c.h);
        // Takes the window events of the resize off the queue before the frame is drawn at the new
        // size.
        poll_keyboard();
        present(frame);
        const Shot shot = read_back();
        // The loops and the expected rectangle rely on this size, so a mismatch ends the test
        // here.
        ASSERT_EQ(shot.w, c.w);
        ASSERT_EQ(shot.h, c.h);
        const SDL_Rect& p = c.picture;
        int blended = 0, bar_not_black = 0, edge_not_red = 0;
        for (int y = 0; y < shot.h; ++y) {
            for (int x = 0; x < shot.w; ++x) {
                const Rgb got = shot.at(x, y);
                const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
                if (!inside) {
                    bar_not_black += !(got == Rgb{0, 0, 0});
                } else if (!(got == Rgb{255, 255, 255}) && !(got == Rgb{255, 0, 0})) {
                    // Black inside the rectangle lands here as well, so a picture smaller than
                    // expected is also counted.
                    ++blended;
                } else if ((x == p.x || y == p.y || x == p.x + p.w - 1 || y == p.y + p.h - 1) &&
                           !(got == Rgb{255, 0, 0})) {
                    // The frame's border is red, so white on the rectangle's outermost pixels
                    // means the picture is shifted or cropped.
                    ++edge_not_red;
                }
            }
        }
        EXPECT_EQ(bar_not_black, 0) << c.w << "x" << c.h;
        EXPECT_EQ(blended, 0) << c.w << "x" << c.h;
        EXPECT_EQ(edge_not_red, 0) << c.w << "x" << c.h << ": the picture is not where it should be";
    }
}

}  // namespace
}  // namespace mode13
