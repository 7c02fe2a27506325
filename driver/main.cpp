// mode13, the viewer: plays the character of a folder in a window until Esc.
#include <cstdio>
#include <string>

#include "driver/command_line.h"
#include "driver/run_rate.h"
#include "driver/viewer.h"
#include "driver/watch.h"
#include "load/mesh_warnings.h"
#include "outputs/interrupt.h"
#include "outputs/snapshot_files.h"
#include "platform/platform.h"
#include "platform/sdl_window.h"
#include "render/render_threads.h"

namespace {

// What check would warn of in the files just taken: on stderr, and the
// first of it in the title.
void say_warnings() {
    std::string note;
    for (const mode13::Fault& warning : mode13::load_warnings) {
        const std::string line = mode13::warning_line(warning);
        std::fprintf(stderr, "%s\n", line.c_str());
        if (note.empty()) {
            note = line;
        }
    }
    mode13::set_title_note(note);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("mode13: plays the animated character of DIR (zembrolt.3ds, zembrolt.vue, title2.pcx) in a "
                 "window until Esc. Arrows turn the view, - and = move the camera, Home goes back to the start "
                 "view; Space pauses, . and , step a frame while paused; F12 writes a screenshot, F11 a GIF "
                 "of the loop and F10 an MP4 video of it into the current folder.",
                 "mode13");
    app.set_version_flag("--version", "mode13 " MODE13_VERSION);
    app.footer(mode13::more_help_line("mode13"));
    std::string dir = ".";
    app.add_option("DIR", dir, "folder of the three files (default: the current one)")->type_name("");
    bool watch_files = false;
    app.add_flag("--watch", watch_files,
                 "read the three files again whenever one changes, keeping the view and the frame; files that "
                 "are refused leave the character shown and say why in one line");
    std::string threads, rate, view_text;
    app.add_option("--threads", threads,
                   "threads that draw each frame (default 0: chosen frame by frame, from 1 to one per core)")
        ->type_name("N");
    app.add_option(
           "--rate", rate,
           "frames of the animation a second, 0.01 to 1000 (default: the rate the mesh file's clip record "
           "gives, which mode13-tool import writes, else one per display refresh); the keys answer at "
           "every refresh whatever the rate")
        ->type_name("R");
    app.add_option("--view", view_text, mode13::view_option_help)->type_name("YAW[,PITCH[,DISTANCE]]");
    app.allow_extras();
    if (const auto status = mode13::parse_command_line(app, argc, argv)) {
        return *status;
    }
    if (app.count("--threads") > 0) {
        if (auto message = mode13::set_render_threads_option(threads)) {
            return mode13::usage_error("mode13", *message);
        }
    }
    std::optional<double> user_rate;
    if (app.count("--rate") > 0) {
        user_rate = mode13::decimal_number(rate, 0.01, 1000.0);
        if (!user_rate) {
            return mode13::usage_error("mode13",
                                       "--rate takes frames a second from 0.01 to 1000, not '" + rate + "'");
        }
        // Known before the window opens, so that it opens with its presents
        // paced as they will be.
        mode13::set_animation_rate(*user_rate);
    }
    mode13::ViewState first = mode13::start_view;
    if (auto message = mode13::take_view_option(app, view_text, first)) {
        return mode13::usage_error("mode13", *message);
    }
    // Ctrl+C, kill and a hang-up end the loop as Esc does: the pass under
    // way finishes and the display is given back; then the viewer ends by
    // that signal, as the shell expects of an interrupted program. The
    // handlers are ours, not SDL's (which would turn the signal into a
    // plain quit), and a signal that was ignored (nohup's SIGHUP) stays so.
    mode13::leave_signals_to_the_program();
    const mode13::InterruptScope interrupts;
    // The window stays hidden until the first frame, so it opens while the
    // files are read.
    if (auto error = mode13::start_viewer(dir, mode13::ViewerStart::open_display_while_reading)) {
        mode13::print_fault(*error);
        return 1;
    }
    say_warnings();
    // The animation plays at --rate, else at the rate of the character's
    // clip, else a frame per refresh; F12, F11 and F10 write into the
    // current folder, the loop's GIF and video at that rate. Files taken again while
    // watching bring their own clip's rate.
    mode13::SnapshotFolder shots{"."};
    const auto take_rate = [&] {
        const double animation =
            mode13::window_rate(user_rate, mode13::character_clip, mode13::display_refresh());
        mode13::set_animation_rate(user_rate || mode13::character_clip ? animation : 0.0);
        shots.rate = mode13::rate_in_hundredths(animation);
    };
    take_rate();
    mode13::snapshot_hooks = mode13::snapshot_files(shots);

    mode13::FileWatch watch;
    mode13::watch_start(watch, dir, mode13::WatchClock::now());
    const auto read_changed_files = [&] {
        if (mode13::interrupt_pending() != 0) {
            return true;
        }
        if (!watch_files) {
            return false;
        }
        std::optional<mode13::Fault> refused;
        switch (mode13::watch_step(watch, mode13::WatchClock::now(), &refused)) {
        case mode13::WatchEvent::taken:
            take_rate();
            say_warnings();
            break;
        case mode13::WatchEvent::refused:
            mode13::print_fault(*refused);
            mode13::set_title_note(mode13::format_fault(*refused));
            break;
        case mode13::WatchEvent::none:
            break;
        }
        return false;
    };
    mode13::run_loop(-1, read_changed_files, first);
    mode13::stop_viewer();
    mode13::snapshot_hooks = {};
    mode13::interrupt_end_process();
    return 0;
}
