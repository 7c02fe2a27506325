// mode13, the viewer: plays the character of a folder in a window until Esc.
#include <cstdio>

#include "driver/command_line.h"
#include "driver/viewer.h"
#include "platform/sdl_window.h"
#include "render/render_threads.h"

int main(int argc, char** argv) {
    CLI::App app("mode13: plays the animated character of DIR (zembrolt.3ds, zembrolt.vue, title2.pcx) in a "
                 "window until Esc. Arrows turn the view, - and = move the camera, Home goes back to the start "
                 "view.",
                 "mode13");
    app.set_version_flag("--version", "mode13 " MODE13_VERSION);
    std::string dir = ".";
    app.add_option("DIR", dir, "folder of the three files (default: the current one)")->type_name("");
    std::string threads, rate;
    app.add_option("--threads", threads, "threads that draw each frame (default 0: one per core)")->type_name("N");
    app.add_option("--rate", rate,
                   "passes of the frame loop a second, 0.01 to 1000, such as the rate mode13-tool import gives "
                   "(default: one per display refresh)")
        ->type_name("R");
    app.allow_extras();
    if (const auto status = mode13::parse_command_line(app, argc, argv)) {
        return *status;
    }
    if (app.count("--threads") > 0) {
        if (auto message = mode13::set_render_threads_option(threads)) {
            return mode13::usage_error("mode13", *message);
        }
    }
    if (app.count("--rate") > 0) {
        const auto passes = mode13::decimal_number(rate, 0.01, 1000.0);
        if (!passes) {
            return mode13::usage_error("mode13", "--rate takes passes a second from 0.01 to 1000, not '" + rate + "'");
        }
        mode13::set_pass_rate(*passes);
    }
    if (auto error = mode13::run_viewer(dir, -1)) {
        mode13::print_fault(*error);
        return 1;
    }
    return 0;
}
