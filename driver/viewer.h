// Start-up, frame loop and shutdown, written once and run against whichever
// platform the program links: the window for the viewer, the headless writer
// for mode13-tool render.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "assets/mesh.h"
#include "assets/pcx.h"
#include "assets/read_error.h"

namespace mode13 {

// The files the viewer reads from its folder.
constexpr const char* character_mesh_file = "zembrolt.3ds";
constexpr const char* character_script_file = "zembrolt.vue";
constexpr const char* picture_file = "title2.pcx";
constexpr int frame_limit = 36;   // frame entries each object's array receives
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
// each, every held key acting by itself, so opposite keys cancel.
void apply_view_keys(ViewState& view);

// Reads the mesh file and the script from dir into character_scene and
// checks that every drawn object has its frames.
std::optional<ReadError> load_character(const std::filesystem::path& dir);

// Runs start-up from dir, at most max_passes passes of the frame loop (no
// limit when negative; Esc ends it earlier) and shutdown. A file that cannot
// be shown, or a display that cannot be opened, gives one line on stderr
// and status 1 before the display is touched; otherwise status 0.
int run_viewer(const std::filesystem::path& dir, long max_passes);

}  // namespace mode13
