// mode13-tool check [DIR]: loads the character and the picture from DIR
// exactly as the viewer's start-up does, without touching any display, and
// says what the viewer will show, or why the user will not see their
// character. It also warns of what the viewer takes without complaint but
// a writer of the files may not have meant.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "assets/clip_info.h"
#include "assets/frames.h"
#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "driver/coverage.h"
#include "driver/viewer.h"
#include "load/mesh_warnings.h"
#include "load/viewer_files.h"
#include "tools/commands.h"

namespace mode13 {

namespace {

constexpr double view_height = 900.0;  // what fills most of the screen in the start view
constexpr double axes_tolerance = 1e-3;
// Fewer pixels than this in the start view are (almost) nothing to see.
constexpr long few_pixels = 64;

int frames_filled(const MeshObject& object) {
    int filled = 0;
    for (const uint8_t written : object.matrix_written) {
        filled += written != 0;
    }
    return filled;
}

int refuse(const Fault& error) {
    print_fault(error);
    return 1;
}

void warn(const Fault& warning) { std::fprintf(stderr, "%s\n", warning_line(warning).c_str()); }

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// Each kind of note once, at its first place, with how often it recurs: a
// script that names a missing object in every frame gives one line.
void warn_once_each(const std::vector<Fault>& notes) {
    std::vector<std::pair<Fault, int>> kinds;
    for (const Fault& note : notes) {
        auto same = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first.fault == note.fault; });
        if (same == kinds.end()) {
            kinds.push_back({note, 0});
        } else {
            same->second += 1;
        }
    }
    for (auto& [note, more] : kinds) {
        if (more > 0) {
            note.fault += " (and " + std::to_string(more) + " more time" + (more == 1 ? "" : "s") + " after)";
        }
        warn(note);
    }
}

// Local axes whose three axes are not of length 1 and at right angles:
// the object is drawn scaled by the square of their lengths unless its
// transforms carry the inverse.
void warn_of_axes(const std::vector<ChunkTrace>& trace, const std::string& mesh_file) {
    for (const ChunkTrace& chunk : trace) {
        if (chunk.id != chunk_local_axes || chunk.object < 0) {
            continue;
        }
        const auto& l = chunk.axes;
        const auto dot = [&](int a, int b) {
            return double{l[a]} * l[b] + double{l[a + 1]} * l[b + 1] + double{l[a + 2]} * l[b + 2];
        };
        const double lengths[3] = {std::sqrt(dot(0, 0)), std::sqrt(dot(3, 3)), std::sqrt(dot(6, 6))};
        bool orthonormal = std::abs(dot(0, 3)) < axes_tolerance && std::abs(dot(0, 6)) < axes_tolerance &&
                           std::abs(dot(3, 6)) < axes_tolerance;
        for (const double length : lengths) {
            orthonormal = orthonormal && std::abs(length - 1.0) < axes_tolerance;
        }
        if (!orthonormal) {
            warn(Fault{mesh_file, "byte " + std::to_string(chunk.offset),
                           "local axes of '" + chunk.name + "' are not of length 1 and at right angles (lengths " +
                               number(lengths[0]) + ", " + number(lengths[1]) + ", " + number(lengths[2]) +
                               "): the object is drawn scaled by the square of their lengths unless its "
                               "transforms carry the inverse"});
        }
    }
}

// The largest extent of the rest pose (frame 0 of the script) along x, y
// or z; none when no object with faces has vertices.
std::optional<double> rest_pose_span(const MeshObject* head) {
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    bool any = false;
    for (const MeshObject* object = head; object; object = object->next.get()) {
        if (object->faces.empty() || object->matrices.empty()) {
            continue;
        }
        const float* m = object->matrices[0].m;
        for (const Vertex& v : object->vertices) {
            const double p[3] = {m[0] * double{v.x} + m[1] * double{v.y} + m[2] * double{v.z} + m[9],
                                 m[3] * double{v.x} + m[4] * double{v.y} + m[5] * double{v.z} + m[10],
                                 m[6] * double{v.x} + m[7] * double{v.y} + m[8] * double{v.z} + m[11]};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
            any = true;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

}  // namespace

int check_command(const std::filesystem::path& dir) {
    const std::string mesh_file = (dir / character_mesh_file).string();
    const std::string script_file = (dir / character_script_file).string();

    // The same reads, in the same order, as the viewer's start-up.
    std::optional<PcxPicture> picture;
    if (auto error = load_viewer_files(dir, picture)) {
        return refuse(*error);
    }

    // What the viewer shows without a word, the user may not have meant.
    std::vector<uint8_t> mesh_bytes;
    bool present = false;
    if (auto error = read_file_bytes_if_present(dir / character_mesh_file, mesh_bytes, present)) {
        return refuse(*error);
    }
    if (!present) {
        return refuse(missing_files_fault(dir, "the viewer will show the picture alone")
                          .value_or(Fault{mesh_file, "", "is not there: the viewer will show the picture alone"}));
    }
    std::vector<ChunkTrace> trace;
    Scene walked;
    parse_3ds_mesh(mesh_bytes, mesh_file, walked, &trace);
    for (const Fault& warning : walk_warnings(trace, mesh_file, mesh_bytes.size())) {
        warn(warning);
    }
    warn_of_axes(trace, mesh_file);
    const ClipRecord clip = read_clip_record(mesh_bytes);
    if (!clip.warning.empty()) {
        warn(Fault{mesh_file, "byte " + std::to_string(clip.offset),
                   clip.warning + ": the players take their own rates"});
    }
    std::vector<uint8_t> script_bytes;
    if (character_scene && !read_file_bytes(dir / character_script_file, script_bytes)) {
        std::vector<Fault> notes;
        parse_vue_animation(script_bytes, script_file, walked.get(), frame_limit, &notes);
        warn_once_each(notes);
    }
    bool said_small = false;
    if (const auto span = rest_pose_span(character_scene.get())) {
        said_small = *span < view_height / 10;
        if (*span < view_height / 10 || *span > view_height * 3) {
            warn(Fault{script_file, "frame 0",
                           "the rest pose spans " + number(*span) + " units, where about 900 fill most of the "
                               "screen's height in the start view: " +
                               (*span < view_height / 10 ? "the character will be a dot"
                                                         : "one face may fill the screen")});
        }
    }

    // A character too small for the view, or of faces below a pixel, shows
    // (almost) nothing where the viewer starts.
    bool any_faces = false;
    for (const MeshObject* object = character_scene.get(); object; object = object->next.get()) {
        any_faces = any_faces || !object->faces.empty();
    }
    // (Said already of a rest pose that is a dot.)
    if (const long covered =
            any_faces && !said_small ? start_view_pixels(character_scene.get(), 1) : few_pixels;
        covered < few_pixels) {
        warn(Fault{mesh_file, "",
                   "frame 1 draws " + std::to_string(covered) + " pixel" + (covered == 1 ? "" : "s") +
                       " from the start view: the character is too small for the view, or its faces are "
                       "below a pixel"});
    }

    int count = 0;
    int faces = 0;
    for (const MeshObject* object = character_scene.get(); object; object = object->next.get()) {
        ++count;
        faces += object->face_count();
    }
    std::printf("%s: %d object%s\n", mesh_file.c_str(), count, count == 1 ? "" : "s");
    int index = 0;
    for (const MeshObject* object = character_scene.get(); object; object = object->next.get(), ++index) {
        const std::string name = "'" + std::string(object->name) + "'";
        std::printf("  %3d  %-34s vertices %5d  faces %5d  frames filled %2d%s\n", index, name.c_str(),
                    object->vertex_count(), object->face_count(), frames_filled(*object),
                    object->faces.empty() ? "  (no faces: draws nothing)" : "");
    }
    if (clip.clip) {
        std::printf("%s: clip %s, the rate the players take\n", mesh_file.c_str(),
                    clip_text(*clip.clip).c_str());
    }
    std::printf("%s: %d x %d\n", picture->name().c_str(), screen_width, screen_height);
    if (auto none = no_faces_fault(character_scene.get(), mesh_file)) {
        return refuse(*none);
    }
    std::printf("the viewer will show %d face%s of %d object%s, frames 1 to %d over and over, over the picture\n",
                faces, faces == 1 ? "" : "s", count, count == 1 ? "" : "s", last_frame);
    return 0;
}

}  // namespace mode13
