#include "import/character.h"

#include <cstdio>

#include "assets/pcx.h"
#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "assets/write_3ds.h"
#include "assets/write_pcx.h"
#include "assets/write_vue.h"
#include "driver/viewer.h"
#include "import/motion.h"
#include "import/pieces.h"
#include "import/placement.h"

namespace mode13::import {

namespace {

Point unit_axis(int axis, int sign) {
    Point p;
    (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = sign < 0 ? -1.0 : 1.0;
    return p;
}

constexpr double default_height = 900.0;

// From the model's axes into ours: its up to +z, its front (the side a
// character shows the viewer of a front view) to -y, toward our viewer, and
// its right-hand axis to +x. The file's own axes where it tells them,
// otherwise assimp's: +y up, +z front. has_front tells whether the file
// named its front.
Affine up_conversion(const FileAxes& axes, bool& has_front) {
    const auto valid = [](const SignedAxis& a) { return a.axis >= 0 && a.axis <= 2; };
    const int up = valid(axes.up) ? axes.up.axis : 1;
    const int up_sign = valid(axes.up) && axes.up.sign < 0 ? -1 : 1;
    const int front = valid(axes.front) ? axes.front.axis : -1;
    const int front_sign = valid(axes.front) && axes.front.sign < 0 ? -1 : 1;
    const int coord = valid(axes.coord) ? axes.coord.axis : -1;
    const int coord_sign = valid(axes.coord) && axes.coord.sign < 0 ? -1 : 1;
    has_front = front >= 0 && front != up;
    const Point u = unit_axis(up, up_sign);
    // Without a front of its own, a +z up model faces -y, as in 3ds Max;
    // any other faces +z.
    const Point f = has_front ? unit_axis(front, front_sign) : up == 2 ? Point{0, -1, 0} : Point{0, 0, 1};
    // The right-hand axis makes a right-handed set with up and front unless
    // the file names its own; a left-handed set makes a mirroring turn.
    const Point c = has_front && coord >= 0 && coord != up && coord != front ? unit_axis(coord, coord_sign)
                                                                               : cross(u, f);
    // U takes c to +x, f to -y and u to +z: U = B * A^T with A's columns
    // (c, f, u) and B's their images.
    const Point from[3] = {c, f, u};
    const Point to[3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    const auto component = [](Point p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; };
    Affine turn;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += component(to[k], i) * component(from[k], j);
            }
            turn.m[i][j] = sum;
        }
    }
    return turn;
}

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
                                          ImportedCharacter& character) {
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
    if (clip.animation) {
        character.clip = clip.index;
        character.clip_name = clip.animation->name;
    }
    if (model.vertex_animation.any()) {
        character.notes.push_back(label +
                                  ": its per-vertex (morph) animation has no rigid equivalent; the rest shape is shown");
    }
    if (!pieces.bones_without_node.empty()) {
        character.notes.push_back(label + ": bone" + (pieces.bones_without_node.size() == 1 ? " " : "s ") +
                                  quoted_list(pieces.bones_without_node) + " ha" +
                                  (pieces.bones_without_node.size() == 1 ? "s" : "ve") +
                                  " no node in the hierarchy; " + (pieces.bones_without_node.size() == 1 ? "its" : "their") +
                                  " triangles stay in the rest pose");
    }

    Posing posing;
    bool has_front = false;
    posing.up = up_conversion(model.axes, has_front);
    // A figure that is deeper than it is wide shows the viewer its side:
    // unless the file says where its front is, it is turned a quarter so
    // that the side at +x (the front of Quake-style models) faces the
    // viewer and its broad side shows.
    const Point extent = rest_extent(pieces.pieces, posing.up);
    if (!has_front && extent.y > 1.2 * extent.x) {
        Affine quarter;
        quarter.m[0][0] = 0, quarter.m[0][1] = 1;
        quarter.m[1][0] = -1, quarter.m[1][1] = 0;
        posing.up = quarter * posing.up;
    }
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
    if (placed.tallest < posing.height * (1.0 - 1e-9)) {
        char line[160];
        std::snprintf(line, sizeof line,
                      ": its tallest frame is %.0f units tall, not %.0f, so that it stands whole in the start view",
                      placed.tallest, posing.height);
        character.notes.push_back(label + line);
    }

    character.mesh = write_3ds(placed.parts);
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
