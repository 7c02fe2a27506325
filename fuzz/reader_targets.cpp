// The three readers' fuzz targets: mesh, keyframe script and picture, each
// over the bytes of one file, linking only the readers and the math.
#include <array>

#include "assets/clip_info.h"
#include "assets/frames.h"
#include "assets/pcx.h"
#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "fuzz/targets.h"

namespace mode13::fuzz {

namespace {

// What drawing an accepted object relies on.
std::string drawable(const MeshObject& object) {
    const std::string name = "object '" + std::string(object.name) + "': ";
    if (object.name[mesh_name_size - 1] != '\0') {
        return name + "name without its terminator";
    }
    if (object.vertex_count() > max_mesh_count || object.face_count() > max_mesh_count) {
        return name + "more than 32767 vertices or faces";
    }
    if (object.screen_points.size() != object.vertices.size()) {
        return name + "screen points and vertices differ in count";
    }
    if (object.matrices.size() != object.matrix_written.size()) {
        return name + "matrices and their flags differ in count";
    }
    for (const Face& face : object.faces) {
        for (const int16_t corner : {face.a, face.b, face.c}) {
            // With 3 vertices the corners 0 to 2 pass, while -1 and 3 are findings. An object
            // without vertices can therefore have no faces.
            if (corner < 0 || corner >= object.vertex_count()) {
                return name + "face corner " + std::to_string(corner) + " outside the vertices";
            }
        }
    }
    return "";
}

// The scene the script is read over: two objects with faces, one without
// (which the frame check does not ask), and one whose name is the longest
// a mesh may give.
Scene fixed_scene() {
    Scene head;
    // begin_mesh_object leaves the object it began in current, so the lines after it fill a
    // different object in each round.
    MeshObject* current = nullptr;
    for (const char* name : {"body", "arm", "Camera01", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"}) {
        begin_mesh_object(head, current, name);
        current->vertices.assign(3, Vertex{0, 0, 0});
        current->screen_points.assign(3, ScreenPoint{0, 0});
        if (std::string_view(name) != "Camera01") {
            current->faces.assign(1, Face{0, 1, 2});
        }
    }
    return head;
}

}  // namespace

std::string read_3ds_input(Input bytes) {
    // The clip record the players take their rate from: a sound one within
    // its bounds, or a warning, never both.
    const ClipRecord record = read_clip_record(bytes);
    if (record.clip && (!record.warning.empty() ||
                        !(record.clip->rate >= clip_rate_lowest && record.clip->rate <= clip_rate_highest) ||
                        !(record.clip->start_seconds <= record.clip->end_seconds) ||
                        record.clip->name.size() > clip_name_limit)) {
        return "the clip record was taken out of its bounds";
    }
    Scene scene;
    std::vector<ChunkTrace> trace;
    if (parse_3ds_mesh(bytes, "zembrolt.3ds", scene, &trace)) {
        return "";
    }
    for (const MeshObject* object = scene.get(); object; object = object->next.get()) {
        if (std::string problem = drawable(*object); !problem.empty()) {
            return problem;
        }
        if (object->matrices.size() > 1) {
            return "the mesh file gave more than the one matrix of the local axes";
        }
    }
    return "";
}

std::string read_vue_input(Input bytes) {
    // The const covers the owning pointer only; the parser still fills the matrices of the objects
    // through scene.get().
    const Scene scene = fixed_scene();
    const auto error = parse_vue_animation(bytes, "zembrolt.vue", scene.get(), frame_limit);
    if (!error) {
        // The result is dropped on purpose: a frame left unfilled is a fault of the script and no
        // finding against the reader.
        check_frames_filled(scene.get(), last_frame, "zembrolt.vue");
    }
    for (const MeshObject* object = scene.get(); object; object = object->next.get()) {
        // This is asked after a refused script as well, so a parse that stopped half way must also
        // leave each object with no matrices or frame_limit of them, and one flag for each.
        if (object->matrices.size() != object->matrix_written.size() ||
            (!object->matrices.empty() && object->matrices.size() != frame_limit)) {
            return "object '" + std::string(object->name) + "' holds " + std::to_string(object->matrices.size()) +
                   " matrices and " + std::to_string(object->matrix_written.size()) + " flags";
        }
    }
    return "";
}

std::string read_pcx_input(Input bytes) {
    std::optional<PcxPicture> picture;
    // A fault and a kept picture exclude each other: after a refusal the optional has to be empty.
    if (parse_pcx_picture(std::vector<uint8_t>(bytes.begin(), bytes.end()), "title2.pcx", picture)) {
        return picture ? "a refused picture was kept" : "";
    }
    std::array<uint8_t, palette_size> colours{};
    decode_pcx_palette(*picture, colours);
    for (const uint8_t component : colours) {
        // Six bits hold 0 to 63, the range of a VGA palette component, so larger values must have
        // been scaled down in decoding.
        if (component > 63) {
            return "palette component above 63";
        }
    }
    std::vector<uint8_t> pixels;
    decode_pcx_pixels(*picture, pixels);
    // A whole screen is due even when the encoded data ends early; a buffer of another length is
    // the finding.
    return pixels.size() == screen_size ? "" : "decoded " + std::to_string(pixels.size()) + " pixels";
}

}  // namespace mode13::fuzz
