// The native front end: a model file read by assimp, with the companion
// files it names beside it, into the importer's record.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "assets/fault.h"
#include "import/model.h"

namespace Assimp {
class IOSystem;
}

namespace mode13::import {

// The steps assimp runs on the scene it reads: faces cut into triangles,
// vertices shared where they are alike, points and lines apart from
// triangles, the structure checked.
extern const unsigned assimp_read_steps;

// A message of assimp's as one line people can read: line breaks become
// spaces, each quoted piece of the model (assimp quotes up to 64 KiB of
// it) is cut to its first characters, and a line still longer than a
// screen's keeps its start, where assimp says the place, and its end,
// where it says what is wrong. Never cut inside a UTF-8 character.
std::string screen_line(const std::string& message);

// label names the model in a fault.
std::optional<Fault> read_with_assimp(const std::filesystem::path& path, const std::string& label, Model& model);

// The same, with the model and its companion files opened through files
// rather than the file system (the web page's files in memory): path is
// the model's name there.
std::optional<Fault> read_with_assimp(const std::string& path, std::unique_ptr<Assimp::IOSystem> files,
                                      const std::string& label, Model& model);

}  // namespace mode13::import
