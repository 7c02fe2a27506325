/*
 * Replaces the display and keyboard with callbacks and a key script, so that a run needs neither.
 * Frames go to a sink together with the palette uploaded last, and each poll_keyboard hands
 * key_handler the bytes scripted for its pass. All state is global to the process, and
 * headless_reset clears it between runs.
 */
#include "platform/headless.h"

#include <algorithm>

namespace mode13 {

bool headless_graphics_mode = false;
std::array<uint8_t, palette_size> headless_dac{};
int headless_palette_uploads = 0;
std::string headless_title;

namespace {
std::vector<KeyDelivery> key_script;
FrameSink frame_sink;
PaletteSink palette_sink;
bool handler_installed = false;
long polls = 0;  // poll_keyboard calls since install_key_handler
}  // namespace

std::optional<std::string> set_graphics_mode() {
    headless_graphics_mode = true;
    return std::nullopt;
}

void restore_video_mode() { headless_graphics_mode = false; }

void upload_palette(std::span<const uint8_t, palette_size> new_palette) {
    // Every upload starts again at entry 0 and writes all 256 entries.
    std::copy(new_palette.begin(), new_palette.end(), headless_dac.begin());
    // Counted before the sink runs, so a sink that reads the count finds this upload included.
    headless_palette_uploads += 1;
    if (palette_sink) {
        palette_sink(headless_dac);
    }
}

void present_frame(std::span<const uint8_t, screen_size> frame) {
    // Both arguments are views, and headless_dac changes at the next upload, so a sink that keeps
    // a frame or palette must copy it.
    if (frame_sink) {
        frame_sink(frame, headless_dac);
    }
}

long present_rate() { return 0; }

// Each pass steps, so a run depends on its passes and not on the clock.
bool animation_step_due() { return true; }

void show_title(const std::string& text) { headless_title = text; }

void install_key_handler() {
    handler_installed = true;
    // Deliveries are not used up, so installing the handler again replays the script from pass 0.
    polls = 0;
}

void remove_key_handler() { handler_installed = false; }

void poll_keyboard() {
    if (!handler_installed) {
        return;
    }
    // The first call comes before the Esc test of start-up (pass 0), each
    // later one at the start of the next pass.
    const long pass = polls++;
    // An entry for pass 2 goes out at the third poll after installation.
    for (const KeyDelivery& delivery : key_script) {
        if (delivery.pass == pass) {
            for (uint8_t byte : delivery.bytes) {
                key_handler(byte);
            }
        }
    }
}

void headless_set_key_script(std::vector<KeyDelivery> script) {
    std::stable_sort(script.begin(), script.end(),
                     [](const KeyDelivery& a, const KeyDelivery& b) { return a.pass < b.pass; });
    key_script = std::move(script);
}

void headless_set_frame_sink(FrameSink sink) { frame_sink = std::move(sink); }
void headless_set_palette_sink(PaletteSink sink) { palette_sink = std::move(sink); }

void headless_reset() {
    headless_graphics_mode = false;
    headless_dac.fill(0);
    headless_palette_uploads = 0;
    headless_title.clear();
    key_script.clear();
    frame_sink = nullptr;
    palette_sink = nullptr;
    handler_installed = false;
    polls = 0;
    // Without this, keys a script left held would still be down in the next run.
    for (int i = 0; i < 128; ++i) {
        key_down[i] = 0;
        key_hit[i] = 0;
        key_presses[i] = 0;
    }
}

}  // namespace mode13
