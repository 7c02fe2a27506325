// The rigid pieces a model is cut into: each is moved by one node of the
// hierarchy, the way characters were built before skinning.
//
// - A mesh without bones, hung on a node, is one piece moved by that node.
// - A skinned mesh is segmented: every triangle goes to the bone that
//   carries most weight over its three corners, and each bone's triangles
//   are one piece in that bone's space, moved by the bone's node.
// - A skeleton without a mesh (motion capture) gets a closed solid for each
//   bone, from its joint to each child joint; markers without bones (a
//   cloud of points) get a small closed solid each.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "import/affine.h"
#include "import/model.h"
#include "import/motion.h"

namespace mode13::import {

struct Piece {
    std::string name;  // as the model names it; not yet fitted to the files' limits
    int driver = -1;   // the node whose global transform moves it; -1: it stays in its rest place
    // From the driver's space into the model's space in the rest pose,
    // which frame 0 shows: the node's own place for a rigid mesh, the bind
    // pose for a skinned one.
    Affine rest;
    std::vector<Point> points;                   // in the driver's space
    // Counter-clockwise seen from outside once rest has placed the points in
    // the model's space.
    std::vector<std::array<uint32_t, 3>> faces;
};

struct Pieces {
    std::vector<Piece> pieces;
    size_t triangles = 0;           // triangles of the model's meshes (or solids made), before any is dropped
    bool skeleton_solids = false;   // the figure is made of bone solids
    std::vector<std::string> bones_without_node;  // bones whose triangles stay in the rest pose
};

// rest_global: every node's global transform in the rest pose.
Pieces build_pieces(const Model& model, const NodeTable& table, const std::vector<Affine>& rest_global);

}  // namespace mode13::import
