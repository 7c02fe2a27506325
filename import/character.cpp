#include "import/character.h"

#include <cstdio>

#include "assets/clip_info.h"
#include "assets/pcx.h"
#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "assets/write_3ds.h"
#include "assets/write_pcx.h"
#include "assets/write_vue.h"
#include "driver/viewer.h"
#include "import/facing.h"
#include "import/motion.h"
#include "import/pieces.h"
#include "import/placement.h"
#include "import/simplify.h"

namespace mode13::import {

namespace {

constexpr double default_height = 900.0;

std::vector<std::vector<Affine>> globals_at(const NodeTable& table, const Clip& clip,
                                            const std::vector<double>& times) {
    std::vector<std::vector<Affine>> globals(script_frames);
    for (int f = 1; f < script_frames; ++f) {
        globals[static_cast<size_t>(f)] =
            global_transforms(table, local_transforms_at(table, clip, times[static_cast<size_t>(f)]));
    }
    return globals;
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < 6; ++i) {
        out += (i ? ", '" : "'") + names[i] + "'";
    }
    if (names.size() > 6) {
        out += " and " + std::to_string(names.size() - 6) + " more";
    }
    return out;
}

// What the form the model came in leaves out of what the file said, and
// what is taken instead; empty when nothing is left out.
std::string missing_from_form(const Model& model) {
    const bool axes = !model.axes.known, animation = !model.vertex_animation.known;
    if (!axes && !animation) {
        return "";
    }
    return model.form + " does not carry the file's " +
           (axes && animation ? "axes or per-vertex animation" : axes ? "axes" : "per-vertex animation") + ": " +
           (axes ? "it is taken as +y up, facing +z" : "") + (axes && animation ? ", and " : "") +
           (animation ? "any morph animation goes unsaid" : "");
}

// What is said of per-vertex animation, which is not read; empty when the
// model has none.
std::string vertex_animation_line(const VertexAnimation& held) {
    if (held.file_frames > 1) {
        return "it holds " + std::to_string(held.file_frames) +
               " frames of per-vertex animation, which are not read: its first frame stands still";
    }
    if (held.channels > 0 && held.keys > 0) {
        return "it holds " + std::to_string(held.keys) + " frame" + (held.keys == 1 ? "" : "s") +
               " of per-vertex (morph) animation, which are not read: the rest shape is shown";
    }
    if (held.any()) {
        return "its " + std::to_string(held.morph_targets) + " morph target" + (held.morph_targets == 1 ? "" : "s") +
               " of per-vertex animation are not read: the rest shape is shown";
    }
    return "";
}

// Below this rate the frames lie far apart in the clip's motion.
constexpr double few_frames_a_second = 5.0;

// A rate for people: three figures.
std::string rate_text(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, rate >= 1000.0 ? "%.0f" : "%.3g", rate);
    return text;
}

// The rate at which frames 1..29 play the clip's span at its own speed,
// and the line that says so; none for a still character.
std::string rate_line(const Clip& clip, bool forward_and_back, bool span_asked, double& rate) {
    rate = 0.0;
    if (!clip.animation || !(clip.end > clip.begin)) {
        return "";
    }
    const double seconds = (clip.end - clip.begin) / clip.ticks_per_second;
    // Forward and back, the 29 frames cover the span twice.
    rate = (forward_and_back ? last_frame / 2.0 : last_frame) / seconds;
    char text[96];
    std::snprintf(text, sizeof text, "%d frames cover %.2f s%s: %s frames a second", last_frame, seconds,
                  forward_and_back ? " forward and back" : "", rate_text(rate).c_str());
    std::string line = std::string(text) + " (mode13 --rate " + rate_text(rate) + ")";
    if (clip.rate_assumed) {
        line += "; the file gives no rate, so 25 ticks a second are taken";
    }
    // Frames far apart in time play the motion in jerks.
    if (rate < few_frames_a_second && !span_asked) {
        line += "; --time START:END takes part of the clip";
    }
    return line;
}

// The files as our own readers take them, in memory: nothing is written
// that the viewer would refuse.
std::optional<Fault> check_with_our_readers(const ImportedCharacter& character, size_t objects) {
    Scene scene;
    if (auto error = parse_3ds_mesh(character.mesh, character_mesh_file, scene)) {
        return error;
    }
    const std::span<const uint8_t> script(reinterpret_cast<const uint8_t*>(character.script.data()),
                                          character.script.size());
    if (auto error = parse_vue_animation(script, character_script_file, scene.get(), frame_limit)) {
        return error;
    }
    if (auto error = check_frames_filled(scene.get(), last_frame, character_script_file)) {
        return error;
    }
    size_t count = 0;
    for (const MeshObject* object = scene.get(); object; object = object->next.get()) {
        ++count;
    }
    if (count != objects) {
        return Fault{character_mesh_file, "",
                         "holds " + std::to_string(count) + " objects, not the " + std::to_string(objects) + " made"};
    }
    std::optional<PcxPicture> checked;
    return parse_pcx_picture(character.picture, picture_file, checked);
}

}  // namespace

std::optional<Fault> character_from_model(const Model& model, const ImportOptions& options,
                                          const demo::Picture& picture, const std::string& label,
                                          Simplifier simplifier, ImportedCharacter& character) {
    character = ImportedCharacter{};
    if (model.nodes.empty()) {
        return Fault{label, "", "has no node hierarchy"};
    }
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        if (model.nodes[i].parent >= static_cast<int>(i) || (i > 0 && model.nodes[i].parent < 0)) {
            return Fault{label, "", "its node hierarchy is not one tree listed parents first"};
        }
    }
    if (const std::string missing = missing_from_form(model); !missing.empty()) {
        character.notes.push_back(label + ": " + missing);
    }

    const NodeTable table = build_node_table(model);
    const std::vector<Affine> rest_global = global_transforms(table, table.local);
    Pieces pieces = build_pieces(model, table, rest_global);
    character.model_triangles = pieces.triangles;
    if (pieces.pieces.empty()) {
        return Fault{label, "", "holds no triangles"};
    }

    Clip clip;
    if (auto error = choose_clip(model, table, options.animation, label, clip)) {
        return error;
    }
    if (options.time) {
        if (auto error = narrow_clip(clip, *options.time, label)) {
            return error;
        }
    }
    if (clip.animation) {
        character.clip = clip.index;
        character.clip_name = clip.animation->name;
    }

    const size_t target = options.faces.value_or(default_faces);
    const Simplification simplification = simplify_pieces(pieces.pieces, target, simplifier);
    if (simplification.simplified) {
        std::string line = label + ": its " + std::to_string(simplification.before) + " faces are simplified to " +
                           std::to_string(simplification.after);
        if (simplification.after > target + target / 10) {
            line += ", not " + std::to_string(target) + ": the borders where its parts meet are kept whole";
        } else {
            line += options.faces ? "" : ", so that each shows its tile of the picture";
            line += simplification.borders_kept ? ", the borders where its parts meet kept whole" : "";
        }
        character.notes.push_back(line + "; --faces 0 keeps every face");
    } else if (!simplifier && target > 0 && simplification.before > target) {
        character.notes.push_back(label + ": its " + std::to_string(simplification.before) +
                                  " faces are kept: this build has no simplifier");
    }
    if (const std::string line = vertex_animation_line(model.vertex_animation); !line.empty()) {
        character.notes.push_back(label + ": " + line);
    }
    if (!pieces.bones_without_node.empty()) {
        character.notes.push_back(label + ": bone" + (pieces.bones_without_node.size() == 1 ? " " : "s ") +
                                  quoted_list(pieces.bones_without_node) + " ha" +
                                  (pieces.bones_without_node.size() == 1 ? "s" : "ve") +
                                  " no node in the hierarchy; " + (pieces.bones_without_node.size() == 1 ? "its" : "their") +
                                  " triangles stay in the rest pose");
    }

    Posing posing;
    SignedAxis used_up;
    posing.up = up_conversion(model.axes, options.up, used_up);
    posing.height = options.height.value_or(default_height);
    posing.fit_start_view = !options.height;
    std::vector<double> times(script_frames, 0.0);
    for (int f = 1; f < script_frames; ++f) {
        times[static_cast<size_t>(f)] = frame_time(clip, f);
    }
    posing.globals = globals_at(table, clip, times);
    if (!options.keep_travel) {
        std::vector<int> drivers;
        for (const Piece& piece : pieces.pieces) {
            if (piece.driver >= 0) {
                drivers.push_back(piece.driver);
            }
        }
        posing.travel_root = travelling_root(table, clip, drivers);
    }

    // A clip that does not end where it begins would jump from frame 29 to
    // frame 1: it is played forward in frames 1..15 and back in 16..29
    // instead, so that the cycle still closes. It ends where it begins when
    // the seam moves no point by half as much as a step between frames does
    // on average.
    if (clip.animation && clip.end > clip.begin) {
        double steps = 0.0;
        for (int f = 1; f < last_frame; ++f) {
            steps += largest_move(pieces.pieces, posing.up, posing.travel_root, posing.globals[static_cast<size_t>(f)],
                                  posing.globals[static_cast<size_t>(f + 1)]);
        }
        const double mean_step = steps / (last_frame - 1);
        const std::vector<Affine> first = global_transforms(table, local_transforms_at(table, clip, clip.begin));
        const std::vector<Affine> last = global_transforms(table, local_transforms_at(table, clip, clip.end));
        const double seam = largest_move(pieces.pieces, posing.up, posing.travel_root, last, first);
        if (seam > 0.5 * mean_step) {
            for (int f = 1; f < script_frames; ++f) {
                const double u = f <= 15 ? (f - 1) / 14.0 : (30 - f) / 15.0;
                times[static_cast<size_t>(f)] = clip.begin + (clip.end - clip.begin) * u;
            }
            posing.globals = globals_at(table, clip, times);
            character.forward_and_back = true;
            character.notes.push_back(label + ": clip " + std::to_string(clip.index) + " '" + character.clip_name +
                                      "' does not end where it begins; it is played forward, then back");
        }
    }
    character.rate_line = rate_line(clip, character.forward_and_back, options.time.has_value(), character.rate);

    face_the_viewer(pieces.pieces, options, used_up, label, posing, character.notes);

    Placed placed;
    if (auto error = place_pieces(pieces.pieces, posing, label, placed)) {
        return error;
    }
    if (placed.parts.empty()) {
        return Fault{label, "", "holds no triangles that are not degenerate"};
    }
    character.objects = placed.parts.size();
    for (const MeshPart& part : placed.parts) {
        character.faces += part.faces.size();
    }
    character.dropped_faces = placed.dropped_faces;
    character.tallest = placed.tallest;
    character.notes.insert(character.notes.end(), placed.notes.begin(), placed.notes.end());

    // The clip's rate travels in the mesh file, so that every player plays
    // the frames at it; a still character or one whose rate lies outside
    // what the record holds has none.
    std::optional<ClipInfo> clip_record;
    if (character.rate >= clip_rate_lowest && character.rate <= clip_rate_highest) {
        clip_record = ClipInfo{character.rate, character.clip_name, clip.begin / clip.ticks_per_second,
                               clip.end / clip.ticks_per_second};
    }
    character.mesh = write_3ds(placed.parts, clip_record);
    std::vector<std::string> names;
    for (const MeshPart& part : placed.parts) {
        names.push_back(part.name);
    }
    character.script = write_vue(names, placed.frames);
    character.picture = write_pcx(picture.pixels, picture.palette, screen_width, screen_height);
    if (character.mesh.size() > 0x7FFFFFFFu) {
        return Fault{label, "", "makes a mesh file above 2 GB"};
    }
    return check_with_our_readers(character, character.objects);
}

}  // namespace mode13::import
