// The whole path's fuzz target: the three files as start-up loads them, and
// a few passes of the frame loop on the headless machine.
#include "assets/pcx.h"
#include "driver/viewer.h"
#include "fuzz/targets.h"
#include "math/angle.h"
#include "platform/headless.h"
#include "render/render_state.h"

namespace mode13::fuzz {

namespace {

// The next part: a 32-bit little-endian length and that many bytes, or as
// many as are left.
Input take_part(Input& rest) {
    uint32_t length = 0;
    for (int i = 0; i < 4 && !rest.empty(); ++i) {
        length |= static_cast<uint32_t>(rest[0]) << (8 * i);
        rest = rest.subspan(1);
    }
    const Input part = rest.first(std::min<size_t>(length, rest.size()));
    rest = rest.subspan(part.size());
    return part;
}

void put_part(std::vector<uint8_t>& out, Input part) {
    const auto length = static_cast<uint32_t>(part.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
    out.insert(out.end(), part.begin(), part.end());
}

// Scan codes reaching the keyboard before each of the two passes: turn left
// and up while moving closer, then let go and turn right and down (through
// the extended arrows) while moving away. The second pass draws the turned
// view, at depth bias 1 over the first pass's depths, and the view ends
// where it began. Two passes only: a pass may fill the screen once for
// every face, and an input of 256 KiB holds 30000 faces.
const std::vector<uint8_t> keys_before_pass[] = {
    {scan_left, scan_up, scan_equals},
    {scan_left | scan_break, scan_up | scan_break, scan_equals | scan_break, scan_extended, scan_right,
     scan_extended, scan_down, scan_minus},
};

}  // namespace

WholeInput split_whole_input(Input bytes) {
    WholeInput files;
    files.mesh = take_part(bytes);
    files.script = take_part(bytes);
    files.picture = bytes;
    return files;
}

std::vector<uint8_t> join_whole_input(Input mesh, Input script, Input picture) {
    std::vector<uint8_t> out;
    put_part(out, mesh);
    put_part(out, script);
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

std::string run_whole_input(Input bytes) {
    const WholeInput files = split_whole_input(bytes);
    // Start-up's reads, in its order: the character, then the picture.
    const ScriptSource script = [&](std::vector<uint8_t>& out) {
        out.assign(files.script.begin(), files.script.end());
        return std::optional<Fault>();
    };
    if (load_character_bytes(files.mesh, character_mesh_file, script, character_script_file)) {
        return character_scene ? "a refused character was kept" : "";
    }
    std::optional<PcxPicture> picture;
    if (parse_pcx_picture(std::vector<uint8_t>(files.picture.begin(), files.picture.end()), picture_file,
                          picture)) {
        character_scene.reset();
        return "";
    }

    // The rest of start-up, on the headless machine.
    headless_reset();
    build_sine_table();
    set_graphics_mode();
    show_picture(*picture);
    reset_render_state();
    create_depth_buffer();
    clear_depth_buffer();
    install_key_handler();

    ViewState view = start_view;
    bool turned = false;
    for (const std::vector<uint8_t>& keys : keys_before_pass) {
        for (const uint8_t code : keys) {
            key_handler(code);
        }
        run_pass(view);
        turned = turned || (view.yaw != start_view.yaw && view.pitch != start_view.pitch &&
                            view.distance != start_view.distance);
    }
    const bool back = view.yaw == start_view.yaw && view.pitch == start_view.pitch &&
                      view.distance == start_view.distance;

    stop_viewer();
    reset_render_state();
    headless_reset();
    picture_pixels.clear();
    character_scene.reset();
    return turned && back ? "" : "the keys did not turn the view and move the camera, and back";
}

}  // namespace mode13::fuzz
