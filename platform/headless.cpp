#include "platform/headless.h"

#include <algorithm>
#include <cstring>

namespace mode13 {

uint8_t headless_video_mode = headless_text_mode;
uint8_t saved_video_mode = 0;
std::array<uint8_t, 768> headless_dac{};
int headless_palette_uploads = 0;

namespace {
std::vector<KeyDelivery> key_script;
FrameSink frame_sink;
bool handler_installed = false;
}  // namespace

std::optional<std::string> set_graphics_mode() {
    saved_video_mode = headless_video_mode;
    headless_video_mode = headless_graphics_mode;
    return std::nullopt;
}

void restore_video_mode() { headless_video_mode = saved_video_mode; }

void upload_palette(std::span<const uint8_t, 768> new_palette) {
    // Every upload starts again at entry 0 and writes all 256 entries.
    std::copy(new_palette.begin(), new_palette.end(), headless_dac.begin());
    headless_palette_uploads += 1;
}

void present_frame(std::span<const uint8_t, screen_size> frame) {
    if (frame_sink) {
        frame_sink(frame, headless_dac);
    }
}

void install_key_handler() { handler_installed = true; }
void remove_key_handler() { handler_installed = false; }

void poll_keyboard(long pass) {
    if (!handler_installed) {
        return;
    }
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

void headless_reset() {
    headless_video_mode = headless_text_mode;
    saved_video_mode = 0;
    headless_dac.fill(0);
    headless_palette_uploads = 0;
    key_script.clear();
    frame_sink = nullptr;
    handler_installed = false;
    for (int i = 0; i < 128; ++i) {
        key_down[i] = 0;
        key_hit[i] = 0;
    }
}

}  // namespace mode13
