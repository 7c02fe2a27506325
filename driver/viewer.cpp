#include "driver/viewer.h"

#include <thread>

#include "load/mesh_warnings.h"
#include "math/angle.h"
#include "platform/platform.h"
#include "render/render_state.h"
#include "render/scene.h"

namespace mode13 {

SnapshotHooks snapshot_hooks;

namespace {

constexpr int32_t view_turn_step = 2;       // degrees per pass while an arrow is held
constexpr int32_t view_distance_step = 30;  // units per pass while "-" or "=" is held

// The view has no bounds; a key held long enough wraps the 32-bit value
// instead of overflowing it.
int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

struct ViewKey {
    uint8_t scan_code;
    int32_t ViewState::*field;
    int32_t step;
};

// Read in this order, each entry afresh.
constexpr ViewKey view_keys[] = {
    {scan_left, &ViewState::yaw, +view_turn_step},
    {scan_right, &ViewState::yaw, -view_turn_step},
    {scan_up, &ViewState::pitch, +view_turn_step},
    {scan_down, &ViewState::pitch, -view_turn_step},
    {scan_minus, &ViewState::distance, +view_distance_step},   // camera further away
    {scan_equals, &ViewState::distance, -view_distance_step},  // camera closer
};

// key_presses as the loop last read them: what came since is new.
uint32_t presses_seen[128];

// The presses of a key since the last time they were asked for.
uint32_t new_presses(uint8_t scan_code) {
    const uint32_t now = key_presses[scan_code];
    const uint32_t count = now - presses_seen[scan_code];
    presses_seen[scan_code] = now;
    return count;
}

void forget_presses() {
    for (int code = 0; code < 128; ++code) {
        presses_seen[code] = key_presses[code];
    }
}

// The view and frame of the frame the last pass drew, when it is still on
// the screen as drawn (nothing since changed the character or the picture).
std::optional<ViewState> frame_drawn;

bool shows(const std::optional<ViewState>& drawn, const ViewState& view) {
    return drawn && drawn->distance == view.distance && drawn->pitch == view.pitch && drawn->yaw == view.yaw &&
           drawn->frame == view.frame;
}

// The palette last uploaded, which screenshots and loops are written with.
std::array<uint8_t, palette_size> shown_palette{};

// The title: the program's name, the frame while paused, and the note.
std::string title_note;
std::string title_shown;

void update_title(const ViewState& view) {
    std::string title = "mode13";
    if (view.paused) {
        title += " \u2014 paused at frame " + std::to_string(view.frame);
    }
    if (!title_note.empty()) {
        title += " \u2014 " + title_note;
    }
    if (title != title_shown) {
        title_shown = title;
        show_title(title);
    }
}

void draw_frame(const ViewState& view) {
    draw_scene(view.distance, view.pitch, view.yaw, 0, view.frame, character_scene.get(), draw_mode_textured);
}

std::span<const uint8_t, screen_size> frame_shown() {
    return std::span<const uint8_t, screen_size>(frame_buffer.data(), screen_size);
}

// F12, F11 and F10, once a press, with the frame of this pass in the frame
// buffer.
void hand_out_snapshots(const ViewState& view) {
    for (uint32_t n = new_presses(scan_f12); n > 0; --n) {
        if (snapshot_hooks.screenshot) {
            snapshot_hooks.screenshot(frame_shown(), shown_palette);
        }
    }
    for (uint32_t n = new_presses(scan_f11); n > 0; --n) {
        if (snapshot_hooks.loop) {
            snapshot_hooks.loop(draw_loop_frames(view), shown_palette);
        }
    }
    for (uint32_t n = new_presses(scan_f10); n > 0; --n) {
        if (snapshot_hooks.video) {
            snapshot_hooks.video(draw_loop_frames(view), shown_palette);
        }
    }
}

}  // namespace

std::span<const uint8_t, palette_size> palette_shown() { return shown_palette; }

int32_t next_frame(int32_t frame) { return frame >= last_frame || frame < 1 ? 1 : frame + 1; }
int32_t previous_frame(int32_t frame) { return frame <= 1 || frame > last_frame ? last_frame : frame - 1; }

void apply_frame_keys(ViewState& view) {
    if (new_presses(scan_space) % 2 == 1) {
        view.paused = !view.paused;
    }
    const uint32_t forward = new_presses(scan_period);
    const uint32_t back = new_presses(scan_comma);
    if (!view.paused) {
        return;
    }
    for (uint32_t n = 0; n < forward; ++n) {
        view.frame = next_frame(view.frame);
    }
    for (uint32_t n = 0; n < back; ++n) {
        view.frame = previous_frame(view.frame);
    }
}

std::vector<uint8_t> draw_loop_frames(const ViewState& view) {
    // What the loop's next passes build on is put back afterwards.
    const std::vector<uint8_t> shown = frame_buffer;
    const std::vector<float> depths = depth_buffer;
    const int32_t bias = depth_bias;

    std::vector<uint8_t> frames;
    frames.reserve(static_cast<size_t>(last_frame) * screen_size);
    // A fresh start's passes 1 to 29: a clear depth buffer, biases 0 to 28.
    clear_depth_buffer();
    depth_bias = 0;
    ViewState loop = view;
    for (loop.frame = 1; loop.frame <= last_frame; ++loop.frame) {
        draw_frame(loop);
        frames.insert(frames.end(), frame_buffer.begin(), frame_buffer.end());
        advance_depth_bias();
    }

    frame_buffer = shown;
    depth_buffer = depths;
    depth_bias = bias;
    return frames;
}

void set_title_note(const std::string& note) { title_note = note; }

void apply_view_keys(ViewState& view) {
    for (const ViewKey& key : view_keys) {
        if (key_down[key.scan_code] != 0) {
            view.*key.field = wrapping_add(view.*key.field, key.step);
        }
    }
    // Home, read last, puts the camera back where start-up put it; the
    // animation goes on.
    if (key_down[scan_home] != 0) {
        view.distance = start_view.distance;
        view.pitch = start_view.pitch;
        view.yaw = start_view.yaw;
    }
}

void show_picture(const PcxPicture& picture) {
    decode_pcx_palette(picture, shown_palette);
    // The palette reaches the display before any pixel is decoded.
    upload_palette(shown_palette);
    decode_pcx_pixels(picture, picture_pixels);
}

std::optional<Fault> reload_files(const std::filesystem::path& dir) {
    // The character shown is kept aside until all three files are taken.
    Scene shown = std::move(character_scene);
    std::vector<Fault> shown_warnings = load_warnings;
    const std::optional<ClipInfo> shown_clip = character_clip;
    std::optional<PcxPicture> picture;
    auto error = load_character(dir);
    const std::filesystem::path mesh = dir / character_mesh_file;
    if (!error && !is_missing(mesh) && no_faces_fault(character_scene.get(), mesh.string())) {
        error = Fault{mesh.string(), "",
                      "no object has faces, so nothing would be drawn: the character shown stays"};
    }
    if (!error) {
        error = read_pcx_picture(dir / picture_file, picture);
    }
    if (error) {
        character_scene = std::move(shown);
        load_warnings = std::move(shown_warnings);
        character_clip = shown_clip;
        return error;
    }
    show_picture(*picture);
    frame_drawn.reset();
    return std::nullopt;
}

std::optional<Fault> start_viewer(const std::filesystem::path& dir, ViewerStart how) {
    std::optional<PcxPicture> picture;
    std::optional<Fault> refused;
    std::optional<std::string> no_display;
    bool started = false;
#ifndef __EMSCRIPTEN__
    if (how == ViewerStart::open_display_while_reading) {
        started = true;
        // The files on a second thread while this one opens the display,
        // which shows nothing before the first frame: files that are
        // refused close it again unseen.
        std::thread reader([&] { refused = load_viewer_files(dir, picture); });
        no_display = set_graphics_mode();
        reader.join();
        if (refused && !no_display) {
            restore_video_mode();
        }
    }
#else
    (void)how;  // the page has no second thread to read on
#endif
    if (!started) {
        refused = load_viewer_files(dir, picture);
        if (!refused) {
            no_display = set_graphics_mode();
        }
    }
    if (refused) {
        return refused;
    }
    if (no_display) {
        character_scene.reset();
        return Fault{"", "", *no_display};
    }

    build_sine_table();
    show_picture(*picture);
    // No frame buffer and bias 0, as in a fresh process, even when an
    // earlier run in this one left them set.
    reset_render_state();
    create_depth_buffer();
    clear_depth_buffer();
    // Presses from before the take-over are not the viewer's.
    forget_presses();
    frame_drawn.reset();
    title_note.clear();
    title_shown = "mode13";
    install_key_handler();
    return std::nullopt;
}

bool esc_pressed() { return key_hit[scan_esc] != 0; }

void run_pass(ViewState& view) {
    poll_keyboard();
    // A pass between two animation steps holds the frame as a paused one
    // does; the first pass always steps to frame 1.
    const bool held = !animation_step_due() && view.frame >= 1;
    if ((!view.paused && !held) || view.frame < 1) {
        view.frame += 1;
        if (view.frame > last_frame) {
            view.frame = 1;
        }
    }
    const bool draw = !((view.paused || held) && shows(frame_drawn, view));
    if (draw) {
        draw_frame(view);
        frame_drawn = view;
    }
    const ViewState drawn = view;
    // A change made here first shows in the next pass's frame.
    apply_view_keys(view);
    apply_frame_keys(view);
    hand_out_snapshots(drawn);
    update_title(view);
    present_frame(frame_shown());
    if (draw) {
        advance_depth_bias();
    }
}

void stop_viewer() {
    restore_video_mode();
    release_sine_table();
    remove_key_handler();
}

void run_loop(long max_passes, const std::function<bool()>& stop, const ViewState& first,
              const PassView& before_pass) {
    ViewState view = first;
    // Keys that arrived during start-up, before the Esc test that precedes
    // the first pass.
    poll_keyboard();
    for (long pass = 1; !esc_pressed() && !(stop && stop()) && (max_passes < 0 || pass <= max_passes); ++pass) {
        if (before_pass) {
            before_pass(pass, view);
        }
        run_pass(view);
    }
}

std::optional<Fault> run_viewer(const std::filesystem::path& dir, long max_passes) {
    if (auto error = start_viewer(dir)) {
        return error;
    }
    run_loop(max_passes);
    stop_viewer();
    return std::nullopt;
}

}  // namespace mode13
