/*
 * Loads a character and its picture from a folder. load_viewer_files calls load_character, which
 * reads the mesh bytes and hands them, with a deferred read of the script, to
 * load_character_bytes; that fills the shared globals character_scene, character_clip and
 * load_warnings. The picture comes last, and a fault there empties the scene again. The scene is
 * replaced in place, so once reading has begun a failed load leaves no earlier character to draw.
 */
#include "load/viewer_files.h"

#include "assets/frames.h"
#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "load/mesh_warnings.h"

namespace mode13 {

Scene character_scene;
std::optional<ClipInfo> character_clip;
std::vector<Fault> load_warnings;

std::optional<Fault> load_character(const std::filesystem::path& dir) {
    const std::filesystem::path mesh = dir / character_mesh_file;
    const std::filesystem::path script = dir / character_script_file;
    // A mesh file that is not there reads as no bytes: an empty scene.
    FileBytes mesh_bytes;
    bool present = false;
    if (auto error = read_file_bytes_if_present(mesh, mesh_bytes, present)) {
        character_scene.reset();
        return error;
    }
    // The lambda borrows script by reference, so it must be called before load_character_bytes
    // returns, as it is.
    return load_character_bytes(
        mesh_bytes, mesh.string(), [&](std::vector<uint8_t>& bytes) { return read_file_bytes(script, bytes); },
        script.string());
}

std::optional<Fault> load_character_bytes(std::span<const uint8_t> mesh_bytes, const std::string& mesh_label,
                                              const ScriptSource& read_script, const std::string& script_label) {
    load_warnings.clear();
    std::vector<ChunkTrace> trace;
    auto error = parse_3ds_mesh(mesh_bytes, mesh_label, character_scene, &trace);
    // Without a mesh there is nothing for the script to place.
    if (!error && character_scene) {
        std::vector<uint8_t> script_bytes;
        error = read_script(script_bytes);
        if (!error) {
            error = parse_vue_animation(script_bytes, script_label, character_scene.get(), frame_limit);
        }
    }
    if (!error) {
        error = check_frames_filled(character_scene.get(), last_frame, script_label);
    }
    if (error) {
        character_scene.reset();  // nothing of a refused character is kept
    } else if (!mesh_bytes.empty()) {
        // With no mesh bytes an empty scene is expected, so it brings no warning about missing
        // faces.
        load_warnings = walk_warnings(trace, mesh_label, mesh_bytes.size());
        if (auto none = no_faces_fault(character_scene.get(), mesh_label)) {
            load_warnings.push_back(*none);
        }
    }
    // The clip comes from the same bytes as the scene and is cleared here with a refused one.
    character_clip = error ? std::nullopt : read_clip_info(mesh_bytes);
    return error;
}

bool is_missing(const std::filesystem::path& path) {
    // The error_code form reports a failure without throwing; a denied path yields a type other
    // than not_found.
    std::error_code ec;
    return std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found;
}

std::optional<Fault> missing_files_fault(const std::filesystem::path& dir, const std::string& consequence) {
    std::string what;
    if (is_missing(dir)) {
        what = "no such folder";
    } else {
        std::vector<std::string> missing;
        for (const char* name : {character_mesh_file, character_script_file, picture_file}) {
            if (is_missing(dir / name)) {
                missing.push_back(name);
            }
        }
        if (missing.empty()) {
            return std::nullopt;
        }
        what = "no " + missing[0];
        for (size_t i = 1; i < missing.size(); ++i) {
            // With A, B and C missing, i = 1 adds ", B" and i = 2, the last, adds " or C", giving
            // "no A, B or C".
            what += (i + 1 == missing.size() ? " or " : ", ") + missing[i];
        }
        what += " in the folder";
    }
    if (!consequence.empty()) {
        what += ": " + consequence;
    }
    return Fault{dir.string(), "",
                 what + "; make the three files with 'mode13-tool demo DIR' (a demo character) or "
                        "'mode13-tool import MODEL DIR' (from a model)"};
}

std::optional<Fault> load_viewer_files(const std::filesystem::path& dir, std::optional<PcxPicture>& picture) {
    std::error_code ec;
    // A folder that does not exist passes this test and is reported further down, once the picture
    // cannot be read.
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) {
        return Fault{dir.string(), "", "is not a folder"};
    }
    auto error = load_character(dir);
    if (!error) {
        error = read_pcx_picture(dir / picture_file, picture);
        if (error) {
            character_scene.reset();
        }
    }
    // A file the viewer needs that is not there: what else is missing, and
    // how to make them, helps more than the one file's "No such file".
    if (error) {
        const std::string file = error->file;
        // The fault is replaced only if it names one of these paths and that path is absent, so a
        // damaged picture keeps its own message. The mesh is not in the list because its absence
        // alone is no fault.
        for (const char* name : {character_script_file, picture_file}) {
            if (file == (dir / name).string() && is_missing(dir / name)) {
                if (auto missing = missing_files_fault(dir)) {
                    return missing;
                }
            }
        }
    }
    return error;
}

}  // namespace mode13
