// The demo character: a figure of named closed triangle meshes, built in its
// rest pose, and a small joint hierarchy that poses it for every frame of a
// walk cycle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/demo/demo_math.h"

namespace mode13::demo {

struct FloatPoint {
    float x, y, z;
};

// 3D Studio's edge-visibility bits of a face.
constexpr uint16_t edge_ab_visible = 0x4;
constexpr uint16_t edge_bc_visible = 0x2;
constexpr uint16_t edge_ca_visible = 0x1;

// The twelve numbers that place a part in one frame: its X, Y and Z axes and
// its origin in scene coordinates (the placement of its local coordinates).
using AxesPlacement = std::array<float, 12>;

struct Part {
    std::string name;   // at most 31 characters
    int parent;         // index of the parent part, -1 for the root
    FloatPoint joint;   // the joint the part turns about, rest pose, scene coordinates
    // The part's local axes (orthonormal, right-handed, origin at the joint).
    // Without them the part's axes are the scene's axes moved to the joint.
    std::optional<AxesPlacement> axes;
    std::vector<FloatPoint> vertices;            // rest pose, scene coordinates
    std::vector<std::array<float, 2>> mapping;   // one (u, v) per vertex, or none at all
    // Corners wound counter-clockwise seen from outside: the outward normal
    // is (b - a) x (c - a).
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<uint16_t> face_flags;            // edge visibility, one per face
};

struct Figure {
    std::vector<Part> parts;  // parents before their children
};

// Frames of the script: 0 is the rest pose, 1..29 the walk cycle, which
// follows frame 29 with frame 1 again.
constexpr int figure_frames = 30;
constexpr int cycle_frames = 29;

Figure build_figure();

// The part's own axes in the rest pose: its axes when it has them, else the
// scene's axes moved to the joint.
AxesPlacement rest_axes(const Part& part);

// Every part's placement in frame 0 .. figure_frames - 1, in part order.
std::vector<AxesPlacement> pose_figure(const Figure& figure, int frame);

}  // namespace mode13::demo
