// Start-up, frame loop and shutdown, written once and run against whichever
// platform the program links: the window for the viewer, the headless writer
// for mode13-tool render and the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "assets/pcx.h"
#include "assets/fault.h"
// The programs that run the viewer choose its render threads
// (set_render_threads, set_render_threads_option) before start-up.
#include "render/render_threads.h"

namespace mode13 {

// The files the viewer reads from its folder.
constexpr const char* character_mesh_file = "zembrolt.3ds";
constexpr const char* character_script_file = "zembrolt.vue";
constexpr const char* picture_file = "title2.pcx";
constexpr int frame_limit = 36;     // frame entries each object's array receives
constexpr int32_t last_frame = 29;  // frames 1..29 are drawn in a cycle

extern Scene character_scene;

// The camera and the animation frame, as the loop keeps them between passes.
struct ViewState {
    int32_t distance;  // scene units along the camera's z
    int32_t pitch;     // whole degrees about x
    int32_t yaw;       // whole degrees about y
    int32_t frame;     // the frame the pass draws
};
constexpr ViewState start_view{1200, 90, 0, 0};

// The key steps of one pass, applied to the view for the next: read once
// each, every held key acting by itself, so opposite keys cancel; Home
// then puts the camera back to the start view.
void apply_view_keys(ViewState& view);

// Reads the mesh file and the script from dir into character_scene and
// checks that every drawn object has its frames. A missing mesh file is an
// empty scene (each pass shows the picture alone); with a mesh, a script
// that cannot be opened is a fault. On a fault the scene is emptied.
std::optional<Fault> load_character(const std::filesystem::path& dir);

// Gives the script's bytes, or the fault of reading them.
using ScriptSource = std::function<std::optional<Fault>(std::vector<uint8_t>& bytes)>;

// The same over bytes in memory, which load_character reads from its files:
// mesh_bytes are the mesh file's (none when it cannot be opened), and
// read_script is asked for the script only when the mesh holds an object.
// The labels name the two files in a fault.
std::optional<Fault> load_character_bytes(std::span<const uint8_t> mesh_bytes, const std::string& mesh_label,
                                              const ScriptSource& read_script, const std::string& script_label);

// The picture at start-up: its palette is decoded and uploaded to the
// display before its pixels are decoded into the renderer's picture_pixels.
void show_picture(const PcxPicture& picture);

// Start-up from dir: every file is read and checked before the display is
// touched; then the display, the picture, the depth buffer and the keyboard
// are taken over. Gives the fault when the files cannot be shown or the
// display cannot be opened; nothing then needs to be given back.
std::optional<Fault> start_viewer(const std::filesystem::path& dir);

// The Esc test that comes before the first pass and after each one.
bool esc_pressed();

// One pass of the frame loop: the keys that have arrived are delivered, the
// frame number advances (after 29 back to 1), the scene is drawn, the view
// keys are applied for the next pass, the frame is shown and the depth bias
// moves on.
void run_pass(ViewState& view);

// Gives back the display and the keyboard.
void stop_viewer();

// The loop from the start view: the keys of start-up delivered, the Esc
// test, then passes until Esc or max_passes of them (no limit when
// negative).
void run_loop(long max_passes);

// Start-up, at most max_passes passes (no limit when negative; Esc ends the
// loop earlier) and shutdown. Gives the fault of start-up, if any.
std::optional<Fault> run_viewer(const std::filesystem::path& dir, long max_passes);

}  // namespace mode13
