// The three files the viewer reads from its folder, and their loader: the
// character into character_scene, the picture checked; the viewer, the
// tools and the importer share them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/clip_info.h"
#include "assets/fault.h"
#include "assets/mesh.h"
#include "assets/pcx.h"

namespace mode13 {

// The files the viewer reads from its folder.
constexpr const char* character_mesh_file = "zembrolt.3ds";
constexpr const char* character_script_file = "zembrolt.vue";
constexpr const char* picture_file = "title2.pcx";

// The character the viewer draws, as the loader last read it.
extern Scene character_scene;
// The clip record of the character's mesh file, when it holds a sound one:
// set with character_scene by every load that is taken.
extern std::optional<ClipInfo> character_clip;

// What the last character read took without refusing but will not show as
// its writer meant (a walk that stopped early, no face to draw), in the
// words of mode13-tool check; empty for none.
extern std::vector<Fault> load_warnings;

// Nothing there: no such file, or a link to none, as opening it finds. A
// path that cannot be looked at (no permission) is not missing.
bool is_missing(const std::filesystem::path& path);

// Reads the mesh file and the script from dir into character_scene and
// checks that every drawn object has its frames. A mesh file that is not
// there is an empty scene (each pass shows the picture alone); one that is
// there but cannot be read (a folder, no permission, too large) is a fault,
// and so, with a mesh, is a script that cannot be read. On a fault the
// scene is emptied.
std::optional<Fault> load_character(const std::filesystem::path& dir);

// Everything start-up reads, in its order: the character into
// character_scene, then the picture. A folder that is not there, or that
// lacks a file the viewer needs, gives a fault that names what is missing
// and the commands that make the three files.
std::optional<Fault> load_viewer_files(const std::filesystem::path& dir, std::optional<PcxPicture>& picture);

// "DIR: no A or B in the folder" and then the commands that make the three
// files; consequence, when given, is said between the two.
std::optional<Fault> missing_files_fault(const std::filesystem::path& dir, const std::string& consequence = "");

// Gives the script's bytes, or the fault of reading them.
using ScriptSource = std::function<std::optional<Fault>(std::vector<uint8_t>& bytes)>;

// The same over bytes in memory, which load_character reads from its files:
// mesh_bytes are the mesh file's (none when it cannot be opened), and
// read_script is asked for the script only when the mesh holds an object.
// The labels name the two files in a fault.
std::optional<Fault> load_character_bytes(std::span<const uint8_t> mesh_bytes, const std::string& mesh_label,
                                              const ScriptSource& read_script, const std::string& script_label);

}  // namespace mode13
