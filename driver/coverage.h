// How much of the screen a character covers where the viewer starts, for
// the programs that warn of one too small to see.
#pragma once

#include <cstdint>

#include "assets/mesh.h"

namespace mode13 {

// The pixels that scene covers in frame from the start view: those whose
// depth the faces set, drawn on a clear depth buffer. Everything the loop
// keeps (the frame and depth buffers, the bias, the picture) is as it was.
long start_view_pixels(MeshObject* scene, int32_t frame);

}  // namespace mode13
