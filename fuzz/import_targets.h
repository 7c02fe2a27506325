// The fuzz targets of the two inputs the import takes from outside itself
// beside the model's own file: assimp's JSON form of a scene, and the
// model reader's reply, which the tool takes as untrusted. Each gives back
// what it found wrong in an input that was accepted (empty when nothing).
#pragma once

#include <string>

#include "fuzz/targets.h"

namespace mode13::fuzz {

// The JSON front end: an accepted model's nodes, meshes and bones refer
// only to what it holds, parents before their children.
std::string read_json_input(Input bytes);

// The reply decoder: an accepted reply holds every file and line within
// its bound, no control character in a line, and encodes to the very
// bytes it was decoded from.
std::string decode_reply_input(Input bytes);

}  // namespace mode13::fuzz
