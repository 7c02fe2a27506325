// The frames of the character's animation. The script places each object
// in up to 36 frames; the viewer draws frames 1 to 29 over and over, frame
// 29 followed by frame 1, and frame 0 is the rest pose. Scripts made here
// (the demo character, the importer) hold frames 0 to 29.
#pragma once

#include <cstdint>

namespace mode13 {

constexpr int frame_limit = 36;                  // frame entries each object's array receives
constexpr int32_t last_frame = 29;               // frames 1..29 are drawn in a cycle
constexpr int script_frames = last_frame + 1;    // frames 0..29 in a script written here

}  // namespace mode13
