// The headless machine in WebAssembly: the viewer's start-up, frame loop and
// shutdown as mode13-tool render runs them, with each presented frame handed
// to the caller's Module.onFrame. The web tests run it under Node.js (the
// files through the real file system) to hold the WebAssembly frames against
// the native build's, byte for byte.
#include <emscripten.h>

#include <cstring>
#include <vector>

#include "driver/viewer.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "render/vector_form.h"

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

// Narrows the renderer to the vector form of that name (scalar, simd128),
// for the runs after it in this module. Gives 1, or 0 when the name is no
// form this build can run.
EMSCRIPTEN_KEEPALIVE int mode13_headless_use_form(const char* name) {
    using namespace mode13;
    for (VectorForm form : {VectorForm::scalar, VectorForm::sse2, VectorForm::avx2, VectorForm::simd128}) {
        if (std::strcmp(name, vector_form_name(form)) == 0) {
            return choose_vector_form(form) ? 1 : 0;
        }
    }
    return 0;
}

// The name of the vector form in force.
EMSCRIPTEN_KEEPALIVE const char* mode13_headless_form() { return mode13::vector_form_name(mode13::vector_form()); }

// Times passes passes of the viewer's loop on dir at one view, the frame
// animating as in the loop, each frame copied out as mode13-tool render's
// sink takes it: the microseconds a pass, start-up left out. Gives -1 after
// handing Module.onRefused the line when the files are refused.
EMSCRIPTEN_KEEPALIVE double mode13_headless_time_passes(const char* dir, int passes, int distance, int pitch,
                                                        int yaw) {
    using namespace mode13;
    static std::vector<uint8_t> shown(screen_size);
    headless_reset();
    headless_set_frame_sink([](std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size>) {
        std::memcpy(shown.data(), frame.data(), frame.size());
    });
    if (const auto refused = start_viewer(dir)) {
        headless_set_frame_sink(nullptr);
        hand_out_refusal(format_fault(*refused).c_str());
        return -1;
    }
    ViewState view = start_view;
    view.distance = distance;
    view.pitch = pitch;
    view.yaw = yaw;
    const double start = emscripten_get_now();
    for (int pass = 0; pass < passes; ++pass) {
        run_pass(view);
    }
    const double elapsed = emscripten_get_now() - start;
    stop_viewer();
    character_scene.reset();
    headless_set_frame_sink(nullptr);
    headless_reset();
    return elapsed * 1000.0 / passes;
}

}  // extern "C"
