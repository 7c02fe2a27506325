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

#include "assets/fault.h"
#include "assets/frames.h"
#include "assets/mesh.h"
#include "assets/pcx.h"
#include "load/viewer_files.h"
#include "math/screen.h"
#include "outputs/snapshot_hooks.h"
// The programs that run the viewer choose its render threads
// (set_render_threads, set_render_threads_option) before start-up.
#include "render/render_threads.h"

namespace mode13 {

// The camera and the animation frame, as the loop keeps them between passes.
struct ViewState {
    int32_t distance;     // scene units along the camera's z
    int32_t pitch;        // whole degrees about x
    int32_t yaw;          // whole degrees about y
    int32_t frame;        // the frame the pass draws
    bool paused = false;  // Space: the frame stands still, the view keys still act
};
constexpr ViewState start_view{1200, 90, 0, 0};

// The key steps of one pass, applied to the view for the next: read once
// each, every held key acting by itself, so opposite keys cancel; Home
// then puts the camera back to the start view.
void apply_view_keys(ViewState& view);

// The keys that act once a press, read after the view keys: each press of
// Space pauses or resumes the animation; then, while paused, each press of
// "." steps the frame on by one and each press of "," back by one, 29
// wrapping to 1 and 1 to 29. The frame they give is the next pass's.
void apply_frame_keys(ViewState& view);

// The next and the previous frame of the cycle 1..29.
int32_t next_frame(int32_t frame);
int32_t previous_frame(int32_t frame);

extern SnapshotHooks snapshot_hooks;

// The palette last uploaded, as the display holds it (0..63).
std::span<const uint8_t, palette_size> palette_shown();

// The 29 frames of the loop from the view's camera, as the loop hook gets
// them. The frame and depth buffers and the depth bias are as they were.
std::vector<uint8_t> draw_loop_frames(const ViewState& view);

// A line shown with the viewer's title (a refusal while watching the
// files); empty for none.
void set_title_note(const std::string& note);

// The picture at start-up: its palette is decoded and uploaded to the
// display before its pixels are decoded into the renderer's picture_pixels.
void show_picture(const PcxPicture& picture);

// Reads the three files from dir again, as start-up reads them, while the
// loop runs: accepted, the new character and picture (with its palette)
// replace the old; refused, the fault is given and the character and
// picture shown stay as they were. A mesh file that is there but holds no
// face to draw is refused too: the character shown stays.
std::optional<Fault> reload_files(const std::filesystem::path& dir);

// How start-up orders reading the files and opening the display.
enum class ViewerStart {
    // Every file is read and checked before the display is touched.
    files_first,
    // The display is opened while the files are read, for a display that
    // shows nothing before the first frame is presented (the window); a
    // fault in the files still comes first and closes the display again.
    open_display_while_reading,
};

// Start-up from dir: the files are read and checked and the display opened
// (in the order how gives); then the picture, the depth buffer and the
// keyboard are taken over. Gives the fault when the files cannot be shown
// (that one first) or the display cannot be opened; nothing then needs to
// be given back.
std::optional<Fault> start_viewer(const std::filesystem::path& dir, ViewerStart how = ViewerStart::files_first);

// The Esc test that comes before the first pass and after each one.
bool esc_pressed();

// One pass of the frame loop: the keys that have arrived are delivered, the
// frame number advances (after 29 back to 1) unless the animation is
// paused or the machine's clock holds it until its next step
// (animation_step_due), the scene is drawn, the view keys, then the frame keys, are
// applied for the next pass, F12 and F11 hand out their frames, the frame
// is shown and the depth bias moves on. A paused or held pass whose view and frame
// are those of the frame on the screen draws nothing and leaves the bias:
// the frame shown stays exactly as it is (a new draw at the next bias could
// settle a few ties of depth differently).
void run_pass(ViewState& view);

// Gives back the display and the keyboard.
void stop_viewer();

// Changes the view a pass draws, just before it begins: given the pass's
// number (from 1) and the view the keys left.
using PassView = std::function<void(long pass, ViewState& view)>;

// The loop from the first view (the start view unless given): the keys of
// start-up delivered, the Esc test, then passes until Esc or max_passes of
// them (no limit when negative), or until stop says so; stop is asked after
// each Esc test, between two passes, and may do the work that belongs there
// (reading files that changed). before_pass, when given, may turn the view
// of each pass.
void run_loop(long max_passes, const std::function<bool()>& stop = nullptr,
              const ViewState& first = start_view, const PassView& before_pass = nullptr);

// Start-up, at most max_passes passes (no limit when negative; Esc ends the
// loop earlier) and shutdown. Gives the fault of start-up, if any.
std::optional<Fault> run_viewer(const std::filesystem::path& dir, long max_passes);

}  // namespace mode13
