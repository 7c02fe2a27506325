// The viewer on a web page: start-up from a folder of the module's file
// system, then one pass of the frame loop each time the browser draws a
// frame (requestAnimationFrame), and shutdown once Esc has been pressed.
// The page drives it through the mode13_web_* functions and hears back
// through Module.onRunning, Module.onStopped and Module.onRefused.
#include <emscripten.h>

#include <filesystem>
#include <string>

#include "driver/viewer.h"
#include "platform/platform.h"

EM_JS(void, page_running, (), {
    if (Module.onRunning) Module.onRunning();
});
EM_JS(void, page_stopped, (), {
    if (Module.onStopped) Module.onStopped();
});
EM_JS(void, page_refused, (const char* line), {
    if (Module.onRefused) Module.onRefused(UTF8ToString(line));
});

namespace {

using namespace mode13;

ViewState view = start_view;
long passes = 0;  // passes of the run under way, or of the last one
bool running = false;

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
    view = start_view;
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

// Ends a run under way without a word to the page, as when new files come.
EMSCRIPTEN_KEEPALIVE void mode13_web_stop() {
    if (running) {
        finish();
    }
}

EMSCRIPTEN_KEEPALIVE int mode13_web_running() { return running ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int mode13_web_passes() { return static_cast<int>(passes); }

// The view the next pass draws from: 0 distance, 1 pitch, 2 yaw, 3 frame.
EMSCRIPTEN_KEEPALIVE int mode13_web_view(int field) {
    const int32_t fields[] = {view.distance, view.pitch, view.yaw, view.frame};
    return field >= 0 && field < 4 ? fields[field] : 0;
}

// The names of the files the viewer reads, 0 to 2, for the page's drop.
EMSCRIPTEN_KEEPALIVE const char* mode13_web_file_name(int which) {
    const char* names[] = {character_mesh_file, character_script_file, picture_file};
    return which >= 0 && which < 3 ? names[which] : "";
}

}  // extern "C"
