// The headless machine in WebAssembly: the viewer's start-up, frame loop and
// shutdown as mode13-tool render runs them, with each presented frame handed
// to the caller's Module.onFrame. The web tests run it under Node.js (the
// files through the real file system) to hold the WebAssembly frames against
// the native build's, byte for byte.
#include <emscripten.h>

#include "driver/viewer.h"
#include "platform/headless.h"
#include "platform/key_script.h"

EM_JS(void, hand_out_frame, (const uint8_t* frame, int size), {
    Module.onFrame(HEAPU8.subarray(frame, frame + size));
});
EM_JS(void, hand_out_refusal, (const char* line), {
    Module.onRefused(UTF8ToString(line));
});

extern "C" {

// Runs at most passes passes of the viewer on dir, keys from the script at
// keys_path (none when empty). Gives 0, or 1 after handing Module.onRefused
// the one line that mode13-tool render would print for the refusal.
EMSCRIPTEN_KEEPALIVE int mode13_headless_render(const char* dir, int passes, const char* keys_path) {
    using namespace mode13;
    std::vector<KeyDelivery> script;
    if (*keys_path != '\0') {
        if (auto error = read_key_script(keys_path, script)) {
            hand_out_refusal(format_fault(*error).c_str());
            return 1;
        }
    }
    headless_reset();
    headless_set_key_script(std::move(script));
    headless_set_frame_sink([](std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size>) {
        hand_out_frame(frame.data(), static_cast<int>(frame.size()));
    });
    const auto refused = run_viewer(dir, passes);
    headless_set_frame_sink(nullptr);
    if (refused) {
        hand_out_refusal(format_fault(*refused).c_str());
        return 1;
    }
    return 0;
}

}  // extern "C"
