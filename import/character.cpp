#include "import/character.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assets/clip_info.h"
#include "assets/pcx.h"
#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "assets/write_3ds.h"
#include "assets/write_pcx.h"
#include "assets/write_vue.h"
#include "driver/coverage.h"
#include "import/facing.h"
#include "import/listing.h"
#include "import/motion.h"
#include "import/pieces.h"
#include "import/placement.h"
#include "import/simplify.h"
#include "load/viewer_files.h"

namespace mode13::import {

namespace {

constexpr double default_height = 900.0;

// Global node transforms for frames 1 to 29, indexed by frame number. Entry 0 stays an empty
// vector, so users of the result start at 1; times is indexed the same way and its entry 0 is not
// read.
std::vector<std::vector<Affine>> globals_at(const NodeTable& table, const Clip& clip,
                                            const std::vector<double>& times) {
    std::vector<std::vector<Affine>> globals(script_frames);
    for (int f = 1; f < script_frames; ++f) {
        globals[static_cast<size_t>(f)] =
            global_transforms(table, local_transforms_at(table, clip, times[static_cast<size_t>(f)]));
    }
    return globals;
}

// Quotes at most six names and counts the rest: eight names give six in quotes and then " and 2
// more". An empty list gives an empty string.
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
    // Both are true when the form leaves the thing out, the reverse of known.
    const bool axes = !model.axes.known, animation = !model.vertex_animation.known;
    if (!axes && !animation) {
        return "";
    }
    return model.form + " does not carry the file's " +
           (axes && animation ? "axes or per-vertex animation" : axes ? "axes" : "per-vertex animation") + ": " +
           (axes ? "it is taken as +y up, facing +z" : "") + (axes && animation ? ", and " : "") +
           (animation ? "any morph animation goes unsaid" : "");
}

// Frames 1 to 29 alike: no part moves by more than this, in scene units,
// from frame 1 (a twentieth of a pixel at the start view's scale or so).
constexpr double still_move = 0.05;

// How far the frames move a part's points at most from frame 1: the
// change of its origin plus that of its axes over the figure's height.
double largest_frame_change(const Placed& placed) {
    double largest = 0.0;
    for (size_t f = 2; f < placed.frames.size(); ++f) {
        for (size_t p = 0; p < placed.frames[f].size(); ++p) {
            const AxesPlacement& a = placed.frames[1][p];
            const AxesPlacement& b = placed.frames[f][p];
            double axes = 0.0, origin = 0.0;
            for (size_t k = 0; k < 9; ++k) {
                axes = std::max(axes, std::abs(double{b[k]} - a[k]));
            }
            for (size_t k = 9; k < 12; ++k) {
                origin = std::max(origin, std::abs(double{b[k]} - a[k]));
            }
            largest = std::max(largest, origin + axes * placed.tallest);
        }
    }
    return largest;
}

// What would surprise in the clip's frames: all 29 alike, or its keys
// ending well before its end, so that the frames after them stand still;
// with the span that moves. Empty when neither is so, or for no clip.
std::string still_line(const Clip& clip, const std::optional<TimeSpan>& part, const Placed& placed) {
    if (!clip.animation || !(clip.end > clip.begin)) {
        return "";
    }
    char what[160];
    if (part) {
        std::snprintf(what, sizeof what, "the part %g:%g of clip %d '%s'", part->start, part->end, clip.index,
                      clip.animation->name.c_str());
    } else {
        std::snprintf(what, sizeof what, "clip %d '%s'", clip.index, clip.animation->name.c_str());
    }
    const double tps = clip.ticks_per_second;
    const bool alike = largest_frame_change(placed) < still_move;
    const bool keys_end_early = clip.last_key < clip.begin + 0.5 * (clip.end - clip.begin);
    char span[160] = "";
    if (keys_end_early && clip.last_key > clip.begin) {
        // The --time that covers the keys, in hundredths of a second.
        const double from = std::floor(clip.begin / tps * 100.0) / 100.0;
        const double to = std::ceil(clip.last_key / tps * 100.0) / 100.0;
        std::snprintf(
            span, sizeof span,
            "its keys end at %.2f s, %.2f s before its end at %.2f s; --time %g:%g takes the part that "
            "moves",
            clip.last_key / tps, (clip.end - clip.last_key) / tps, clip.end / tps, from, to);
    } else if (keys_end_early) {
        std::snprintf(span, sizeof span, "its keys end at %.2f s, before it begins", clip.last_key / tps);
    }
    if (alike) {
        return std::string(what) + ": its " + std::to_string(last_frame) + " frames are all alike" +
               (span[0] ? std::string(": ") + span : ": nothing in it moves");
    }
    if (keys_end_early) {
        return std::string(what) + ": its later frames stand still: " + span;
    }
    return "";
}

// Fewer pixels than this in the start view are (almost) nothing to see.
constexpr long few_pixels = 64;

// Below this rate the frames lie far apart in the clip's motion.
constexpr double few_frames_a_second = 5.0;

// A rate for people: three figures.
std::string rate_text(double rate) {
    char text[32];
    // From 1000 up, %.3g would switch to an exponent and print 1234 as 1.23e+03, so whole numbers
    // are used there.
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
    // Forward and back, the 29 frames cover the span twice. Ticks over
    // ticks, so that a rate that is a whole number comes out as one.
    rate =
        (forward_and_back ? last_frame / 2.0 : last_frame) * clip.ticks_per_second / (clip.end - clip.begin);
    // A duration or a tick rate of no sense (a clip of 1e300 ticks, a
    // thousandth of a tick a second) gives no rate anyone can play at.
    // A millionth beyond a bound is at it: a span of whole milliseconds
    // held as a float is not exact in binary.
    if (rate >= lowest_rate * (1 - 1e-6) && rate <= highest_rate * (1 + 1e-6)) {
        rate = std::clamp(rate, lowest_rate, highest_rate);
    } else {
        char numbers[160];
        std::snprintf(
            numbers, sizeof numbers,
            " spans %g ticks at %g ticks a second, which plays at no rate from %g to %g frames a second: ",
            clip.end - clip.begin, clip.ticks_per_second, lowest_rate, highest_rate);
        rate = unplayable_clip_rate;
        return "clip " + std::to_string(clip.index) + " '" + clip.animation->name + "'" + numbers +
               rate_text(rate) + " frames a second are taken (mode13 --rate N for another" +
               (span_asked ? ")" : "; --time START:END takes part of the clip)");
    }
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
std::optional<Fault> check_with_our_readers(ImportedCharacter& character, size_t objects,
                                            const std::string& label) {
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
    // Faces below a pixel, or parts too small for the view, show (almost)
    // nothing where the viewer starts.
    if (const long covered = start_view_pixels(scene.get(), 1); covered < few_pixels) {
        character.notes.push_back(
            label + ": frame 1 draws " + std::to_string(covered) + " pixel" + (covered == 1 ? "" : "s") +
            " from the start view: the parts are too small for the view; --height makes the "
            "figure larger, --faces 0 keeps every face");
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
    character.model_clips = model.clips.size();
    if (clip.animation) {
        character.clip = clip.index;
        character.clip_name = clip.animation->name;
    }
    if (const std::string line = textures_line(model.textures); !line.empty()) {
        character.notes.push_back(label + ": " + line);
    }

    const size_t target = options.faces.value_or(default_faces);
    const Simplification simplification = simplify_pieces(pieces.pieces, target, simplifier);
    // A piece keeps at least a box's faces, or all it has.
    const std::string shapes = "each of its " + std::to_string(pieces.pieces.size()) +
                               " parts keeps at least the " + std::to_string(fewest_piece_faces) +
                               " faces of a closed box (or every face it has)";
    if (simplification.simplified && simplification.after == simplification.before) {
        character.notes.push_back(label + ": its " + std::to_string(simplification.before) +
                                  " faces are kept, not simplified to " + std::to_string(target) + ": " +
                                  shapes);
    } else if (simplification.simplified) {
        std::string line = label + ": its " + std::to_string(simplification.before) + " faces are simplified to " +
                           std::to_string(simplification.after);
        if (simplification.after > target + target / 10) {
            const std::string borders = "the borders where its parts meet are kept whole";
            line += ", not " + std::to_string(target) + ": " +
                    (!simplification.shapes_kept   ? borders
                     : simplification.borders_kept ? borders + ", and " + shapes
                                                   : shapes);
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
    if (const std::string line = still_line(clip, options.time, placed); !line.empty()) {
        character.notes.push_back(label + ": " + line);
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
    return check_with_our_readers(character, character.objects, label);
}

}  // namespace mode13::import
