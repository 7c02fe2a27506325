// The front end for assimp's JSON form of a scene ("assjson"): what
// `assimp export MODEL out.json -fassjson` writes, and what assimpjs gives
// in a browser. It fills the same record as the native front end, from
// numbers written with six significant digits, and needs no assimp.
//
// The form carries nodes, meshes, bones, materials and clips, but not the
// file's metadata (its up and front axes) nor per-vertex animation; the
// record says so (FileAxes::known, VertexAnimation::known).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "assets/fault.h"
#include "import/model.h"

namespace mode13::import {

// Whether bytes are assimp's JSON form, whatever the file is called: a
// JSON object whose first member, "__metadata__", names the format
// "assimp2json" within the first 4 KiB (as assimp writes it). Other JSON,
// a glTF file for one, is not.
bool is_assimp_json(std::span<const uint8_t> bytes);

// label names the model in a fault; the place is the member at fault
// ("meshes[2].faces[17]") or the byte where the JSON breaks off.
std::optional<Fault> read_assimp_json(std::span<const uint8_t> bytes, const std::string& label, Model& model);

}  // namespace mode13::import
