// The keyframe script: a version line, then for each frame a "frame N" line
// and one "transform" line per object with the twelve numbers that place it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "assets/mesh.h"

namespace mode13 {

// frames[f][i] places the object names[i] in frame f. Every number is
// written so that it reads back as the same float32.
std::string write_vue(std::span<const std::string> names, std::span<const std::vector<AxesPlacement>> frames);

}  // namespace mode13
