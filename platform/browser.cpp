// The browser machine: the 320 x 200 screen in the page's <canvas>, and the
// page's key events turned into the keyboard's scan-code bytes.
//
// The page hands its canvas over as Module.canvas; its key listeners call
// mode13_browser_key for every keydown (auto-repeats included) and keyup,
// and mode13_browser_focus_lost when the page loses the keyboard.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/browser.h"
#include "platform/key_table.h"
#include "platform/platform.h"
#include "platform/step_schedule.h"

// The canvas side of the display: a 2D context and one image of the
// screen's size, kept from set_graphics_mode to restore_video_mode.
EM_JS(int, browser_open_canvas, (), {
    var canvas = Module.canvas;
    var context = canvas && canvas.getContext ? canvas.getContext('2d') : null;
    if (!context) {
        return 0;
    }
    canvas.width = 320;
    canvas.height = 200;
    Module.mode13Screen = {canvas: canvas, context: context, image: context.createImageData(320, 200)};
    context.fillStyle = '#000';
    context.fillRect(0, 0, 320, 200);
    canvas.dataset.display = 'on';
    return 1;
});

EM_JS(void, browser_show_pixels, (const uint8_t* rgba, int size), {
    var screen = Module.mode13Screen;
    screen.image.data.set(HEAPU8.subarray(rgba, rgba + size));
    screen.context.putImageData(screen.image, 0, 0);
});

EM_JS(void, browser_show_title, (const char* text), {
    if (Module.onTitle) Module.onTitle(UTF8ToString(text));
});

// The canvas keeps the last frame, as a monitor shows the last picture
// until the next mode takes over; the page marks it given back.
EM_JS(void, browser_close_canvas, (), {
    var screen = Module.mode13Screen;
    if (screen) {
        screen.canvas.dataset.display = 'off';
        Module.mode13Screen = null;
    }
});

namespace mode13 {

namespace {

// The palette as the DAC holds it, 6 bits a component, and the same 256
// entries widened to the canvas's 8-bit pixels: red, green, blue and alpha
// in that byte order, which a little-endian word (WebAssembly's) holds as
// red in its low byte.
std::array<uint8_t, palette_size> dac{};
std::array<uint32_t, palette_entries> dac_colours{};
// One frame in canvas pixels, rebuilt from the palette indices at each present.
std::array<uint32_t, screen_size> screen_pixels{};
bool canvas_open = false;
// When the last presents came, in milliseconds: the rate the page draws at,
// the browser's own (requestAnimationFrame), is measured from them.
constexpr int timed_presents = 31;
std::array<double, timed_presents> present_times{};
long presents = 0;

bool handler_installed = false;
// The bytes of the key events since the last poll, in the order they came.
std::vector<uint8_t> arrived;
// Keys whose make code went out and whose break code has not, by PC key:
// the ones to release when the page loses the keyboard.
std::array<bool, 2 * extended_key> sent_make{};
// What each poll delivered since install_key_handler, as lines of the key
// script that mode13-tool render reads: a run on the page replays there.
std::string key_log;
long polls = 0;
// The animation's rate, frames a second (0: a frame at every pass), and
// its steps' schedule, in milliseconds.
double animation_rate = 0.0;
StepSchedule steps;

uint32_t rgba(int entry) {
    return 0xFF000000u | (uint32_t{widen_component(dac[3 * entry + 2])} << 16) |
           (uint32_t{widen_component(dac[3 * entry + 1])} << 8) |
           uint32_t{widen_component(dac[3 * entry])};
}

void queue_key(uint16_t pc_key, bool released) {
    const ScanBytes scan = key_event_bytes(pc_key, released);
    arrived.insert(arrived.end(), scan.bytes, scan.bytes + scan.count);
    sent_make[pc_key] = !released;
}

void log_delivery(long pass, const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    key_log += std::to_string(pass) + ":";
    for (uint8_t byte : bytes) {
        key_log += ' ';
        key_log += digits[byte >> 4];
        key_log += digits[byte & 15];
    }
    key_log += '\n';
}

}  // namespace

std::optional<std::string> set_graphics_mode() {
    if (browser_open_canvas() == 0) {
        return std::string("mode13: the page has no canvas to draw on");
    }
    // A mode switch leaves the screen showing entry 0 of a DAC that holds
    // nothing yet: black until the first frame.
    dac.fill(0);
    dac_colours.fill(rgba(0));
    canvas_open = true;
    presents = 0;
    return std::nullopt;
}

void restore_video_mode() {
    browser_close_canvas();
    canvas_open = false;
}

void upload_palette(std::span<const uint8_t, palette_size> new_palette) {
    // Every upload starts again at entry 0 and writes all 256 entries.
    std::copy(new_palette.begin(), new_palette.end(), dac.begin());
    for (int entry = 0; entry < palette_entries; ++entry) {
        dac_colours[entry] = rgba(entry);
    }
}

void present_frame(std::span<const uint8_t, screen_size> frame) {
    if (!canvas_open) {
        return;
    }
    // The DAC's work: each palette index becomes the colour it names.
    for (int i = 0; i < screen_size; ++i) {
        screen_pixels[i] = dac_colours[frame[i]];
    }
    browser_show_pixels(reinterpret_cast<const uint8_t*>(screen_pixels.data()),
                        static_cast<int>(screen_pixels.size() * sizeof(uint32_t)));
    present_times[static_cast<size_t>(presents % timed_presents)] = emscripten_get_now();
    presents += 1;
}

long present_rate() {
    // The mean over the last 30 intervals; 60 until there are some.
    if (presents < 2) {
        return 6000;
    }
    const long intervals = std::min<long>(presents - 1, timed_presents - 1);
    const double last = present_times[static_cast<size_t>((presents - 1) % timed_presents)];
    const double first = present_times[static_cast<size_t>((presents - 1 - intervals) % timed_presents)];
    const double period = (last - first) / static_cast<double>(intervals);
    return period > 0 ? static_cast<long>(100000.0 / period + 0.5) : 6000;
}

bool animation_step_due() {
    if (!(animation_rate > 0.0)) {
        return true;
    }
    // Passes come at the page's own rate (a hidden tab's not at all);
    // above it, every pass steps.
    return step_due(steps, emscripten_get_now(), 1000.0 / animation_rate,
                    50000.0 / static_cast<double>(std::max(present_rate(), 1L)));
}

void browser_set_animation_rate(double rate) {
    animation_rate = rate > 0.0 && rate <= 1000.0 ? rate : 0.0;
    steps = {};
}

double browser_animation_rate() { return animation_rate; }

void show_title(const std::string& text) { browser_show_title(text.c_str()); }

void install_key_handler() {
    // Keys pressed before the take-over went to the page, not to the viewer.
    arrived.clear();
    sent_make.fill(false);
    key_log.clear();
    polls = 0;
    handler_installed = true;
}

void remove_key_handler() {
    handler_installed = false;
    arrived.clear();
}

void poll_keyboard() {
    if (!handler_installed) {
        return;
    }
    // Every event that has arrived since the last pass: on a PC the keyboard
    // interrupt would have delivered each at its moment; here they come in
    // order at the start of the pass, which the loop reads after.
    const long pass = polls++;
    if (arrived.empty()) {
        return;
    }
    const std::vector<uint8_t> bytes = std::move(arrived);
    arrived.clear();
    for (uint8_t byte : bytes) {
        key_handler(byte);
    }
    log_delivery(pass, bytes);
}

}  // namespace mode13

using namespace mode13;

extern "C" {

// A keydown (released 0; auto-repeats too) or keyup (released 1) of the key
// the browser names code. Gives the number of bytes it queued.
EMSCRIPTEN_KEEPALIVE int mode13_browser_key(const char* code, int released) {
    const uint16_t pc_key = pc_key_named(code);
    if (!handler_installed || pc_key == 0) {
        return 0;
    }
    const size_t before = arrived.size();
    queue_key(pc_key, released != 0);
    return static_cast<int>(arrived.size() - before);
}

// When another window or tab takes the keyboard, the releases of the keys
// held now go there instead: send them here, as the keyboard would have, so
// no key stays held in the tables.
EMSCRIPTEN_KEEPALIVE void mode13_browser_focus_lost() {
    if (!handler_installed) {
        return;
    }
    for (size_t pc_key = 0; pc_key < sent_make.size(); ++pc_key) {
        if (sent_make[pc_key]) {
            queue_key(static_cast<uint16_t>(pc_key), true);
        }
    }
}

// The key script of this run so far: "PASS: BYTES" lines, one for each
// poll that delivered bytes.
EMSCRIPTEN_KEEPALIVE const char* mode13_browser_key_log() { return key_log.c_str(); }

}  // extern "C"
