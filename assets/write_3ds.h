// The 3D Studio mesh file as a modelling program writes one: main chunk
// with version, mesh data with mesh version, master scale, a material and
// one named triangle mesh per part (vertices, mapping, local axes, faces
// with their material group and smoothing), then the keyframer's hierarchy.
// The same parts give the same bytes on every run and every machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/clip_info.h"
#include "assets/mesh.h"

namespace mode13 {

// A face's edge-visibility bits.
constexpr uint16_t edge_ab_visible = 0x4;
constexpr uint16_t edge_bc_visible = 0x2;
constexpr uint16_t edge_ca_visible = 0x1;

// One named triangle mesh and its node in the keyframer's hierarchy.
struct MeshPart {
    std::string name;  // at most 31 characters
    int parent = -1;   // index of the parent part, which comes before it; -1 for a root
    Vertex joint{};    // the point the part turns about, rest pose, scene coordinates
    // The part's local axes (orthonormal, right-handed, origin at the joint).
    // Without them the part's axes are the scene's axes moved to the joint.
    std::optional<AxesPlacement> axes;
    std::vector<Vertex> vertices;               // rest pose, scene coordinates
    std::vector<std::array<float, 2>> mapping;  // one (u, v) per vertex, or none at all
    // Corners wound counter-clockwise seen from outside: the outward normal
    // is (b - a) x (c - a).
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<uint16_t> face_flags;  // edge visibility, one per face
};

// The part's own axes in the rest pose: its axes when it has them, else the
// scene's axes moved to the joint. They are the file's local axes.
AxesPlacement rest_axes(const MeshPart& part);

// With a clip, its record follows the keyframer's chunk inside the main
// chunk.
std::vector<uint8_t> write_3ds(std::span<const MeshPart> parts,
                               const std::optional<ClipInfo>& clip = std::nullopt);

}  // namespace mode13
