// The viewer on a web page: start-up from a folder of the module's file
// system, then one pass of the frame loop each time the browser draws a
// frame (requestAnimationFrame), and shutdown once Esc has been pressed.
// The page drives it through the mode13_web_* functions and hears back
// through Module.onRunning, Module.onStopped, Module.onRefused, and
// Module.onScreenshot and Module.onLoop for F12 and F11, which it offers as
// downloads.
#include <emscripten.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/run_rate.h"
#include "driver/viewer.h"
#include "outputs/image_shape.h"
#include "platform/browser.h"
#include "platform/platform.h"
#include "tools/sheet_writer.h"

EM_JS(void, page_running, (), {
    if (Module.onRunning) Module.onRunning();
});
EM_JS(void, page_stopped, (), {
    if (Module.onStopped) Module.onStopped();
});
EM_JS(void, page_refused, (const char* line), {
    if (Module.onRefused) Module.onRefused(UTF8ToString(line));
});

// F12: the screenshot as palette indices, and the palette as 0xRRGGBB
// numbers, which the page writes as the indexed PNG the window writes.
EM_JS(void, page_screenshot, (const uint8_t* pixels, int width, int height, const uint32_t* colours), {
    if (Module.onScreenshot) {
        Module.onScreenshot(HEAPU8.slice(pixels, pixels + width * height), width, height,
                            Array.from(HEAPU32.subarray(colours >> 2, (colours >> 2) + 256)));
    }
});
// F11: the loop's frames as palette indices, one after another, the
// palette as 0xRRGGBB numbers and the delay after each frame.
EM_JS(void, page_loop, (const uint8_t* pixels, int frames, int width, int height, const uint32_t* colours,
                        const int* delays, int rate), {
    if (Module.onLoop) {
        Module.onLoop({
            pixels: HEAPU8.slice(pixels, pixels + frames * width * height),
            frames: frames, width: width, height: height,
            palette: Array.from(HEAPU32.subarray(colours >> 2, (colours >> 2) + 256)),
            delays: Array.from(HEAP32.subarray(delays >> 2, (delays >> 2) + frames)),
            rate: rate,
        });
    }
});

// F10: the loop's frames as palette indices at the screenshot's shape, one
// after another, the palette as 0xRRGGBB numbers and the rate in
// hundredths of a frame a second.
EM_JS(void, page_video, (const uint8_t* pixels, int frames, int width, int height, const uint32_t* colours,
                         int rate), {
    if (Module.onVideo) {
        Module.onVideo({
            pixels: HEAPU8.slice(pixels, pixels + frames * width * height),
            frames: frames, width: width, height: height,
            palette: Array.from(HEAPU32.subarray(colours >> 2, (colours >> 2) + 256)),
            rate: rate,
        });
    }
});

namespace {

using namespace mode13;

// The last sprite sheet made, and its atlas.
Sheet sheet;
std::string sheet_json_text;

// A palette entry as the page shows it: 8-bit red, green and blue.
uint32_t page_colour(std::span<const uint8_t, palette_size> dac, int entry) {
    return (uint32_t{widen_component(dac[3 * entry])} << 16) | (uint32_t{widen_component(dac[3 * entry + 1])} << 8) |
           uint32_t{widen_component(dac[3 * entry + 2])};
}

// The palette as the page's images take it.
void page_colours(std::span<const uint8_t, palette_size> dac, uint32_t (&colours)[palette_entries]) {
    for (int entry = 0; entry < palette_entries; ++entry) {
        colours[entry] = page_colour(dac, entry);
    }
}

void hand_out_screenshot(std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size> dac) {
    const std::vector<uint8_t> pixels = shape_frame(frame, screenshot_shape);
    uint32_t colours[palette_entries];
    page_colours(dac, colours);
    page_screenshot(pixels.data(), screenshot_shape.width(), screenshot_shape.height(), colours);
}

// At the animation's rate (the page's own when it has none), or the
// fastest a GIF plays.
void hand_out_loop(std::span<const uint8_t> frames, std::span<const uint8_t, palette_size> dac) {
    const double animation = browser_animation_rate();
    const long rate =
        std::min(animation > 0.0 ? rate_in_hundredths(animation) : present_rate(), gif_fastest_rate);
    std::vector<uint8_t> pixels;
    std::vector<int> delays;
    for (size_t at = 0; at + screen_size <= frames.size(); at += screen_size) {
        const std::vector<uint8_t> shaped =
            shape_frame(std::span<const uint8_t, screen_size>(frames.data() + at, screen_size), loop_shape);
        pixels.insert(pixels.end(), shaped.begin(), shaped.end());
        delays.push_back(gif_delay(static_cast<long>(delays.size()), rate));
    }
    uint32_t colours[palette_entries];
    page_colours(dac, colours);
    page_loop(pixels.data(), static_cast<int>(delays.size()), loop_shape.width(), loop_shape.height(), colours,
              delays.data(), static_cast<int>(rate));
}

// At the rate the page draws frames, 1280 x 960 as the screenshot, as
// mode13's F10 writes it.
void hand_out_video(std::span<const uint8_t> frames, std::span<const uint8_t, palette_size> dac) {
    std::vector<uint8_t> pixels;
    int count = 0;
    for (size_t at = 0; at + screen_size <= frames.size(); at += screen_size, ++count) {
        const std::vector<uint8_t> shaped =
            shape_frame(std::span<const uint8_t, screen_size>(frames.data() + at, screen_size), screenshot_shape);
        pixels.insert(pixels.end(), shaped.begin(), shaped.end());
    }
    uint32_t colours[palette_entries];
    for (int entry = 0; entry < palette_entries; ++entry) {
        colours[entry] = page_colour(dac, entry);
    }
    page_video(pixels.data(), count, screenshot_shape.width(), screenshot_shape.height(), colours,
               static_cast<int>(present_rate()));
}

ViewState view = start_view;
// The view of a run's first pass, as the page or an element asks for it:
// the start view unless told otherwise.
ViewState first_view = start_view;
long passes = 0;  // passes of the run under way, or of the last one
bool running = false;
// The rate the page's rate field gives, frames a second; none: the file's.
std::optional<double> page_rate;

// The animation plays at the page's rate, else at the rate of the
// character's clip, else at the browser's own (0).
void take_rate() { browser_set_animation_rate(window_rate(page_rate, character_clip, 0.0)); }

void finish() {
    emscripten_cancel_main_loop();
    stop_viewer();
    running = false;
}

// One browser frame: one pass, then the Esc test that follows each pass.
void browser_frame() {
    run_pass(view);
    passes += 1;
    if (esc_pressed()) {
        finish();
        page_stopped();
    }
}

}  // namespace

extern "C" {

// Starts the viewer on the three files in dir, ending a run under way
// first. A refusal reaches the page as the one line mode13 prints.
EMSCRIPTEN_KEEPALIVE void mode13_web_start(const char* dir) {
    if (running) {
        finish();
    }
    // Every start is a new run of the program: the key tables are as a
    // fresh process finds them, Esc of the last run forgotten.
    for (int code = 0; code < 128; ++code) {
        key_down[code] = 0;
        key_hit[code] = 0;
        key_presses[code] = 0;
    }
    view = first_view;
    passes = 0;

    // mode13 reads the folder it runs in; so does the page, and a refused
    // file is named as the desktop names it ("./zembrolt.3ds: ...").
    std::error_code error;
    std::filesystem::current_path(dir, error);
    if (error) {
        page_refused(format_fault({dir, "", "cannot be opened: " + error.message()}).c_str());
        return;
    }
    if (auto refused = start_viewer(".")) {
        page_refused(format_fault(*refused).c_str());
        return;
    }
    snapshot_hooks = {hand_out_screenshot, hand_out_loop, hand_out_video};
    take_rate();
    running = true;
    page_running();
    // Keys that arrived during start-up, before the Esc test that precedes
    // the first pass.
    poll_keyboard();
    if (esc_pressed()) {
        finish();
        page_stopped();
        return;
    }
    // 0 frames a second: at the browser's own pace, requestAnimationFrame.
    emscripten_set_main_loop(browser_frame, 0, false);
}

// The files in the folder of the run under way read again, as mode13
// --watch reads them: taken, the new character is shown from the same view
// and frame; refused, the character shown stays. Gives the refusal's one
// line, or an empty one.
EMSCRIPTEN_KEEPALIVE const char* mode13_web_reload() {
    static std::string said;
    said.clear();
    if (running) {
        if (auto refused = reload_files(".")) {
            said = format_fault(*refused);
        } else {
            take_rate();
        }
        set_title_note(said);
    }
    return said.c_str();
}

// The view the next run starts from: the camera, and the frame its first
// pass draws (0: frame 1, as the viewer's start) and whether it starts
// paused there. Out of the frames 1 to 29, a frame is taken as 0.
EMSCRIPTEN_KEEPALIVE void mode13_web_set_start(int distance, int pitch, int yaw, int frame, int paused) {
    first_view = ViewState{distance, pitch, yaw, 0};
    const bool held = paused != 0;
    const int32_t drawn = frame >= 1 && frame <= last_frame ? frame : (held ? 1 : 0);
    // A pass moves the frame on before it draws, unless the run is paused.
    first_view.frame = held ? drawn : (drawn > 0 ? drawn - 1 : 0);
    first_view.paused = held;
}

// Ends a run under way without a word to the page, as when new files come.
EMSCRIPTEN_KEEPALIVE void mode13_web_stop() {
    if (running) {
        finish();
    }
}

EMSCRIPTEN_KEEPALIVE int mode13_web_running() { return running ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int mode13_web_passes() { return static_cast<int>(passes); }

// The view the next pass draws from: 0 distance, 1 pitch, 2 yaw, 3 frame,
// 4 paused (1) or running (0).
EMSCRIPTEN_KEEPALIVE int mode13_web_view(int field) {
    const int32_t fields[] = {view.distance, view.pitch, view.yaw, view.frame, view.paused ? 1 : 0};
    return field >= 0 && field < 5 ? fields[field] : 0;
}

// The page's rate field: frames a second from 0.01 to 1000, or 0 for the
// file's rate; it holds for this run and the next.
EMSCRIPTEN_KEEPALIVE void mode13_web_set_rate(double rate) {
    page_rate = rate >= 0.01 && rate <= 1000.0 ? std::optional(rate) : std::nullopt;
    take_rate();
}

// The rate the animation plays at, frames a second (0: the browser's own),
// and the rate the character's clip record gives (0: none).
EMSCRIPTEN_KEEPALIVE double mode13_web_rate() { return browser_animation_rate(); }
EMSCRIPTEN_KEEPALIVE double mode13_web_clip_rate() { return character_clip ? character_clip->rate : 0.0; }

// The scrub control: the animation paused at frame 1 to 29, which the next
// pass draws.
EMSCRIPTEN_KEEPALIVE void mode13_web_show_frame(int frame) {
    if (running && frame >= 1 && frame <= last_frame) {
        view.frame = frame;
        view.paused = true;
    }
}

// The names of the files the viewer reads, 0 to 2, for the page's drop.
EMSCRIPTEN_KEEPALIVE const char* mode13_web_file_name(int which) {
    const char* names[] = {character_mesh_file, character_script_file, picture_file};
    return which >= 0 && which < 3 ? names[which] : "";
}

// The sprite sheet of the character shown, as mode13-tool sheet makes it
// from the same files with --directions, --scale and --fps, its atlas
// naming the image image. Gives the refusal's one line, or an empty one;
// the sheet is kept for the calls below until the next.
EMSCRIPTEN_KEEPALIVE const char* mode13_web_sheet(int directions, int scale, double rate, const char* image) {
    static std::string said;
    said.clear();
    sheet = Sheet{};
    sheet_json_text.clear();
    SheetOptions options;
    options.directions = directions;
    options.scale = scale;
    options.rate = rate;
    if (!running) {
        said = "no character is shown";
    } else if (auto fault = sheet_options_fault(options)) {
        said = *fault;
    } else if (auto refused = make_sheet(options, palette_shown(), image, sheet)) {
        said = format_fault(*refused);
    } else {
        sheet_json_text = sheet_json(sheet, image, MODE13_VERSION);
    }
    return said.c_str();
}

// The sheet's 0 width, 1 height, 2 transparent palette index.
EMSCRIPTEN_KEEPALIVE int mode13_web_sheet_field(int which) {
    const int fields[] = {sheet.width, sheet.height, sheet.transparent};
    return which >= 0 && which < 3 ? fields[which] : 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* mode13_web_sheet_pixels() { return sheet.pixels.data(); }
// 768 components, 0..63, as the display holds them.
EMSCRIPTEN_KEEPALIVE const uint8_t* mode13_web_sheet_palette() { return sheet.dac.data(); }
EMSCRIPTEN_KEEPALIVE const char* mode13_web_sheet_json() { return sheet_json_text.c_str(); }

}  // extern "C"
