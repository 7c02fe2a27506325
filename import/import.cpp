#include "import/import.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "assets/pcx.h"
#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "driver/viewer.h"
#include "tools/demo/demo.h"
#include "import/motion.h"
#include "import/picture.h"
#include "import/pieces.h"
#include "import/placement.h"

namespace mode13::import {

namespace {

// assimp's messages may run over several lines; a fault is one.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

Point unit_axis(int axis, int sign) {
    Point p;
    (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = sign < 0 ? -1.0 : 1.0;
    return p;
}

constexpr double default_height = 900.0;

// From the model's axes into ours: its up to +z, its front (the side a
// character shows the viewer of a front view) to -y, toward our viewer, and
// its right-hand axis to +x. The file's own axes where assimp tells them,
// otherwise assimp's: +y up, +z front. has_front tells whether the file
// named its front.
Affine up_conversion(const aiScene& scene, bool& has_front) {
    int up = 1, up_sign = 1, front = -1, front_sign = 1, coord = -1, coord_sign = 1;
    if (const aiMetadata* meta = scene.mMetaData) {
        int32_t value = 0;
        if (meta->Get("UpAxis", value) && value >= 0 && value <= 2) {
            up = value;
            if (meta->Get("UpAxisSign", value)) {
                up_sign = value < 0 ? -1 : 1;
            }
        }
        if (meta->Get("FrontAxis", value) && value >= 0 && value <= 2) {
            front = value;
            if (meta->Get("FrontAxisSign", value)) {
                front_sign = value < 0 ? -1 : 1;
            }
        }
        if (meta->Get("CoordAxis", value) && value >= 0 && value <= 2) {
            coord = value;
            if (meta->Get("CoordAxisSign", value)) {
                coord_sign = value < 0 ? -1 : 1;
            }
        }
    }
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

std::optional<Fault> import_character(const ImportOptions& options, ImportedCharacter& character) {
    character = ImportedCharacter{};
    const std::string label = options.model.string();
    // The system's reason for a model that cannot be read (assimp's own
    // message would not say it).
    std::vector<uint8_t> model_bytes;
    if (auto error = read_file_bytes(options.model, model_bytes)) {
        return error;
    }

    // The picture first: a bad image is found before the model is read.
    demo::Picture picture;
    if (options.picture) {
        const std::string image_label = options.picture->string();
        std::vector<uint8_t> bytes;
        if (auto error = read_file_bytes(*options.picture, bytes)) {
            return error;
        }
        if (auto error = picture_from_image(bytes, image_label, picture)) {
            return error;
        }
    } else {
        picture = demo::paint_picture();
    }

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(options.model.string(), aiProcess_Triangulate |
                                                                         aiProcess_JoinIdenticalVertices |
                                                                         aiProcess_SortByPType |
                                                                         aiProcess_ValidateDataStructure);
    if (!scene) {
        return Fault{label, "", "assimp cannot read it: " + one_line(importer.GetErrorString())};
    }
    if (!scene->mRootNode) {
        return Fault{label, "", "has no node hierarchy"};
    }

    const NodeTable table = build_node_table(*scene);
    const std::vector<Affine> rest_global = global_transforms(table, table.local);
    Pieces pieces = build_pieces(*scene, table, rest_global);
    character.model_triangles = pieces.triangles;
    if (pieces.pieces.empty()) {
        return Fault{label, "", "holds no triangles"};
    }

    Clip clip;
    if (auto error = choose_clip(*scene, table, options.animation, label, clip)) {
        return error;
    }
    if (clip.animation) {
        character.clip = clip.index;
        character.clip_name = clip.animation->mName.C_Str();
    }
    if (pieces.morph_animation) {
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
    posing.up = up_conversion(*scene, has_front);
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
        for (int f = 1; f < clip_frames; ++f) {
            steps += largest_move(pieces.pieces, posing.up, posing.travel_root, posing.globals[static_cast<size_t>(f)],
                                  posing.globals[static_cast<size_t>(f + 1)]);
        }
        const double mean_step = steps / (clip_frames - 1);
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
    if (placed.figure.parts.empty()) {
        return Fault{label, "", "holds no triangles that are not degenerate"};
    }
    character.objects = placed.figure.parts.size();
    for (const demo::Part& part : placed.figure.parts) {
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

    character.mesh = demo::write_3ds(placed.figure);
    std::vector<std::string> names;
    for (const demo::Part& part : placed.figure.parts) {
        names.push_back(part.name);
    }
    character.script = demo::write_vue_frames(names, placed.frames);
    character.picture = demo::write_pcx(picture, screen_width, screen_height);
    if (character.mesh.size() > 0x7FFFFFFFu) {
        return Fault{label, "", "makes a mesh file above 2 GB"};
    }
    return check_with_our_readers(character, character.objects);
}

std::optional<Fault> write_character(const std::filesystem::path& dir, const ImportedCharacter& character) {
    if (auto error = make_folder(dir)) {
        return error;
    }
    std::error_code ec;
    struct File {
        const char* name;
        const void* data;
        size_t size;
    };
    const File files[] = {
        {character_mesh_file, character.mesh.data(), character.mesh.size()},
        {character_script_file, character.script.data(), character.script.size()},
        {picture_file, character.picture.data(), character.picture.size()},
    };
    std::vector<std::filesystem::path> written;
    const auto remove_written = [&] {
        for (const auto& path : written) {
            std::filesystem::remove(path, ec);
        }
    };
    for (const File& file : files) {
        const std::filesystem::path temporary = dir / ("." + std::string(file.name) + ".importing");
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        written.push_back(temporary);
        out.write(static_cast<const char*>(file.data), static_cast<std::streamsize>(file.size));
        out.close();
        if (!out) {
            remove_written();
            return Fault{(dir / file.name).string(), "", "cannot be written"};
        }
    }
    for (size_t i = 0; i < written.size(); ++i) {
        std::filesystem::rename(written[i], dir / files[i].name, ec);
        if (ec) {
            remove_written();
            return Fault{(dir / files[i].name).string(), "", "cannot be written: " + ec.message()};
        }
    }
    return std::nullopt;
}

}  // namespace mode13::import
