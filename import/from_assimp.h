// The native front end: a model file read by assimp, with the companion
// files it names beside it, into the importer's record.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "assets/fault.h"
#include "import/model.h"

namespace mode13::import {

// The steps assimp runs on the scene it reads: faces cut into triangles,
// vertices shared where they are alike, points and lines apart from
// triangles, the structure checked.
extern const unsigned assimp_read_steps;

// label names the model in a fault.
std::optional<Fault> read_with_assimp(const std::filesystem::path& path, const std::string& label, Model& model);

}  // namespace mode13::import
