#include "driver/viewer.h"

#include <cstdio>

#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "math/angle.h"
#include "platform/platform.h"
#include "render/render_state.h"
#include "render/scene.h"

namespace mode13 {

Scene character_scene;

namespace {

constexpr int esc_code = 1;
constexpr int32_t view_turn_step = 2;      // degrees per pass while an arrow is held
constexpr int32_t view_distance_step = 30;  // units per pass while "-" or "=" is held

// The view has no bounds; a key held long enough wraps the 32-bit value
// instead of overflowing it.
int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

struct ViewKey {
    int scan_code;
    int32_t ViewState::*field;
    int32_t step;
};

// Read in this order, each entry afresh.
constexpr ViewKey view_keys[] = {
    {75, &ViewState::yaw, +view_turn_step},           // left arrow
    {77, &ViewState::yaw, -view_turn_step},           // right arrow
    {72, &ViewState::pitch, +view_turn_step},         // up arrow
    {80, &ViewState::pitch, -view_turn_step},         // down arrow
    {12, &ViewState::distance, +view_distance_step},  // "-": camera further away
    {13, &ViewState::distance, -view_distance_step},  // "=": camera closer
};

void report(const ReadError& error) { std::fprintf(stderr, "%s\n", format_read_error(error).c_str()); }

}  // namespace

void apply_view_keys(ViewState& view) {
    for (const ViewKey& key : view_keys) {
        if (key_down[key.scan_code] != 0) {
            view.*key.field = wrapping_add(view.*key.field, key.step);
        }
    }
}

std::optional<ReadError> load_character(const std::filesystem::path& dir) {
    auto error = read_3ds_mesh(dir / character_mesh_file, character_scene);
    // A missing mesh file gives an empty scene: each pass shows the picture
    // alone, and there is no object for the script to place.
    const std::filesystem::path script = dir / character_script_file;
    if (!error && character_scene) {
        error = read_vue_animation(script, character_scene.get(), frame_limit);
    }
    if (!error) {
        error = check_frames_filled(character_scene.get(), last_frame, script.string());
        std::error_code ec;
        if (error && !std::filesystem::is_regular_file(script, ec)) {
            error->fault = "cannot be opened; " + error->fault;
        }
    }
    if (error) {
        character_scene.reset();  // nothing of a refused character is kept
    }
    return error;
}

int run_viewer(const std::filesystem::path& dir, long max_passes) {
    // Every file is read and checked before the display is touched.
    if (auto error = load_character(dir)) {
        report(*error);
        return 1;
    }
    PcxFile picture;
    if (auto error = load_pcx_file(dir / picture_file, picture)) {
        report(*error);
        return 1;
    }

    build_sine_table();
    if (auto message = set_graphics_mode()) {
        std::fprintf(stderr, "%s\n", message->c_str());
        release_sine_table();
        return 1;
    }
    read_pcx_picture(picture);
    // No frame buffer and bias 0, as in a fresh process, even when an
    // earlier run in this one left them set.
    reset_render_state();
    create_depth_buffer();
    clear_depth_buffer();
    install_key_handler();

    ViewState view = start_view;
    poll_keyboard(0);
    if (key_hit[esc_code] == 0) {
        for (long pass = 1; max_passes < 0 || pass <= max_passes; ++pass) {
            poll_keyboard(pass);
            view.frame += 1;
            if (view.frame > last_frame) {
                view.frame = 1;
            }
            draw_scene(view.distance, view.pitch, view.yaw, 0, view.frame, character_scene.get(),
                       draw_mode_textured);
            // A change made here first shows in the next pass's frame.
            apply_view_keys(view);
            present_frame(std::span<const uint8_t, screen_size>(frame_buffer.data(), screen_size));
            advance_depth_bias();
            if (key_hit[esc_code] != 0) {
                break;
            }
        }
    }

    restore_video_mode();
    release_sine_table();
    remove_key_handler();
    return 0;
}

}  // namespace mode13
