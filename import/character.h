// The importer's core: the character made from a model record, whichever
// front end filled it. It needs neither assimp nor a file system: the
// three files are built and checked in memory.
#pragma once

#include <optional>
#include <string>

#include "assets/fault.h"
#include "demo_character/demo.h"
#include "import/import.h"
#include "import/model.h"
#include "import/simplify.h"

namespace mode13::import {

// label names the model in faults and notes; picture is the title picture
// (the options' images are not read here); simplifier simplifies dense
// meshes (none: they keep every face, and a line says so). Only a
// character that our own readers take is made.
std::optional<Fault> character_from_model(const Model& model, const ImportOptions& options,
                                          const demo::Picture& picture, const std::string& label,
                                          Simplifier simplifier, ImportedCharacter& character);

}  // namespace mode13::import
