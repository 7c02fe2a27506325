// What a model holds, said before anything is made of it: import --list
// prints it, and the import's own lines take parts of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/model.h"

namespace mode13::import {

// What is said of per-vertex animation, which is not read; empty when the
// model has none.
std::string vertex_animation_line(const VertexAnimation& held);

// The first and the last key time, in ticks, of every channel of the clip;
// none when it has no key.
std::optional<std::pair<double, double>> key_span(const ModelClip& clip);

// One line each: every clip (its number, name, duration, ticks a second,
// the span its keys cover and its channels), every mesh (faces, bones),
// the per-vertex animation and the images the model names, with the hint
// to give one as --skin.
std::vector<std::string> model_listing(const Model& model);

// The line on the images the model names, which the viewer's picture
// cannot show; empty when it names none.
std::string textures_line(const std::vector<std::string>& textures);

}  // namespace mode13::import
