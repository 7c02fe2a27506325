// A model as the importer's core takes it: a plain record of nodes, meshes
// and clips, filled by a front end from assimp's scene (natively) or from
// assimp's JSON form of it (in the browser, and natively from a file). It
// holds what the core uses and nothing of assimp's own types, so that the
// core builds wherever C++ does.
//
// The record follows assimp's conventions: right-handed axes, faces
// counter-clockwise seen from their front, a node's transform taking its
// own space into its parent's, key times in ticks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/affine.h"

namespace mode13::import {

struct Quaternion {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

struct PointKey {
    double time = 0.0;
    Point value;
};

struct RotationKey {
    double time = 0.0;
    Quaternion value;
};

// The keys that move one node; each list in order of time. A kind of key a
// channel lacks leaves that part of the node's own transform as it is.
struct NodeChannel {
    std::string node;  // the name of the node it moves
    std::vector<PointKey> positions;
    std::vector<RotationKey> rotations;
    std::vector<PointKey> scales;
};

struct ModelClip {
    std::string name;
    double duration = 0.0;          // in ticks
    double ticks_per_second = 0.0;  // 0 where the file does not say
    std::vector<NodeChannel> channels;
};

struct BoneWeight {
    uint32_t vertex = 0;
    double weight = 0.0;
};

// A bone of a skinned mesh: the node of the same name moves it; offset
// takes the mesh's space into the bone's in the bind pose.
struct ModelBone {
    std::string name;
    Affine offset;
    std::vector<BoneWeight> weights;
};

struct ModelMesh {
    std::string name;
    std::string material;  // its material's name; empty for none
    std::vector<Point> points;
    std::vector<std::array<uint32_t, 3>> triangles;  // corners index points
    std::vector<ModelBone> bones;                    // none for a rigid mesh
};

// Nodes are listed depth first, each parent before its children and the
// children in their order; a mesh hangs on every node that names it.
struct ModelNode {
    std::string name;
    int parent = -1;  // -1 for the root, which comes first
    Affine local;     // into the parent's space
    std::vector<uint32_t> meshes;  // indices into Model::meshes
};

// An axis of the model's space, 0 (x), 1 (y) or 2 (z), and its direction;
// axis -1 where the file does not say.
struct SignedAxis {
    int axis = -1;
    int sign = 1;
    bool operator==(const SignedAxis&) const = default;
};

// What the file says of its axes. Without up, +y is up (assimp's own
// convention); known is false where the form the model came in does not
// carry what the file said (assimp's JSON form).
struct FileAxes {
    SignedAxis up, front, coord;
    bool known = true;
};

// Per-vertex animation, which has no rigid equivalent and is not taken:
// how much of it the model holds, for saying so.
struct VertexAnimation {
    size_t morph_targets = 0;  // shapes beside a mesh's own, the most any mesh has
    size_t channels = 0;       // clips' channels that change meshes or blend shapes
    size_t keys = 0;           // keys of the longest such channel
    // Frames that the file holds where its reader hands over one of them
    // (MD2, MD3, MDL, MDC), counted from the file.
    size_t file_frames = 0;
    bool known = true;  // false where the form the model came in does not carry it
    bool any() const { return morph_targets > 0 || channels > 0 || file_frames > 1; }
};

struct Model {
    std::vector<ModelNode> nodes;
    std::vector<ModelMesh> meshes;
    std::vector<ModelClip> clips;
    FileAxes axes;
    VertexAnimation vertex_animation;
    // The images the model's materials name (files, or "*0" for one held
    // inside the model), each once, in the order first named.
    std::vector<std::string> textures;
    std::string form = "the model";  // what it was read from, for lines on what that form leaves out
};

}  // namespace mode13::import
