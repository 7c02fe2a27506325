// The demo character: a figure of named closed triangle meshes, built in its
// rest pose, and a small joint hierarchy that poses it for every frame of a
// walk cycle.
#pragma once

#include <vector>

#include "assets/write_3ds.h"
#include "demo_character/demo_math.h"

namespace mode13::demo {

struct Figure {
    std::vector<MeshPart> parts;  // parents before their children
};

Figure build_figure();

// Every part's placement in one frame of the script, in part order: frame 0
// is the rest pose, frames 1 to 29 the walk cycle, which follows frame 29
// with frame 1 again.
std::vector<AxesPlacement> pose_figure(const Figure& figure, int frame);

}  // namespace mode13::demo
