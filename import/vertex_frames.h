// The frames of per-vertex animation in the kinds of file whose frames
// assimp hands over only one of: Quake's MDL (IDPO), MD2 (IDP2), MD3
// (IDP3) and MDC (IDPC) keep a whole mesh for each frame, and their
// headers say how many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mode13::import {

// The count the header gives; 0 for a file of another kind, or one whose
// header is cut short or gives no sensible count.
size_t vertex_animation_frames(std::span<const uint8_t> bytes);

}  // namespace mode13::import
