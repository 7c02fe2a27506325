#include "driver/viewer.h"

#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "math/angle.h"
#include "platform/platform.h"
#include "render/render_state.h"
#include "render/scene.h"

namespace mode13 {

Scene character_scene;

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

}  // namespace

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

std::optional<Fault> load_character(const std::filesystem::path& dir) {
    const std::filesystem::path mesh = dir / character_mesh_file;
    const std::filesystem::path script = dir / character_script_file;
    // A mesh file that cannot be opened reads as no bytes: an empty scene.
    std::vector<uint8_t> mesh_bytes;
    read_file_bytes(mesh, mesh_bytes);
    return load_character_bytes(
        mesh_bytes, mesh.string(), [&](std::vector<uint8_t>& bytes) { return read_file_bytes(script, bytes); },
        script.string());
}

std::optional<Fault> load_character_bytes(std::span<const uint8_t> mesh_bytes, const std::string& mesh_label,
                                              const ScriptSource& read_script, const std::string& script_label) {
    auto error = parse_3ds_mesh(mesh_bytes, mesh_label, character_scene);
    // Without a mesh there is nothing for the script to place.
    if (!error && character_scene) {
        std::vector<uint8_t> script_bytes;
        error = read_script(script_bytes);
        if (!error) {
            error = parse_vue_animation(script_bytes, script_label, character_scene.get(), frame_limit);
        }
    }
    if (!error) {
        error = check_frames_filled(character_scene.get(), last_frame, script_label);
    }
    if (error) {
        character_scene.reset();  // nothing of a refused character is kept
    }
    return error;
}

void show_picture(const PcxPicture& picture) {
    std::array<uint8_t, palette_size> palette;
    decode_pcx_palette(picture, palette);
    // The palette reaches the display before any pixel is decoded.
    upload_palette(palette);
    decode_pcx_pixels(picture, picture_pixels);
}

std::optional<Fault> start_viewer(const std::filesystem::path& dir) {
    if (auto error = load_character(dir)) {
        return error;
    }
    std::optional<PcxPicture> picture;
    if (auto error = read_pcx_picture(dir / picture_file, picture)) {
        character_scene.reset();
        return error;
    }

    build_sine_table();
    if (auto message = set_graphics_mode()) {
        release_sine_table();
        character_scene.reset();
        return Fault{"", "", *message};
    }
    show_picture(*picture);
    // No frame buffer and bias 0, as in a fresh process, even when an
    // earlier run in this one left them set.
    reset_render_state();
    create_depth_buffer();
    clear_depth_buffer();
    install_key_handler();
    return std::nullopt;
}

bool esc_pressed() { return key_hit[scan_esc] != 0; }

void run_pass(ViewState& view) {
    poll_keyboard();
    view.frame += 1;
    if (view.frame > last_frame) {
        view.frame = 1;
    }
    draw_scene(view.distance, view.pitch, view.yaw, 0, view.frame, character_scene.get(), draw_mode_textured);
    // A change made here first shows in the next pass's frame.
    apply_view_keys(view);
    present_frame(std::span<const uint8_t, screen_size>(frame_buffer.data(), screen_size));
    advance_depth_bias();
}

void stop_viewer() {
    restore_video_mode();
    release_sine_table();
    remove_key_handler();
}

void run_loop(long max_passes) {
    ViewState view = start_view;
    // Keys that arrived during start-up, before the Esc test that precedes
    // the first pass.
    poll_keyboard();
    for (long pass = 1; !esc_pressed() && (max_passes < 0 || pass <= max_passes); ++pass) {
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
