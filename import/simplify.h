// Dense meshes made lighter: every piece simplified in proportion to its
// faces, its borders kept where they are, so that the parts still meet.
// The simplifier itself is the one hook the core calls: natively
// meshoptimizer (simplify_meshopt.h), in the web page its JavaScript
// build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/pieces.h"

namespace mode13::import {

// Simplifies index_count / 3 triangles (indices into vertex_count
// positions of three floats x, y, z) toward target_index_count indices by
// collapsing edges, so that every vertex kept stays where it is, keeping
// each triangle's winding; with lock_border, no vertex of an edge that
// only one triangle uses goes: meshoptimizer's meshopt_simplify (with
// meshopt_SimplifyLockBorder) and no bound on the error. Writes the
// triangles kept into destination, which has room for index_count, and
// gives their count of indices.
using Simplifier = size_t (*)(uint32_t* destination, const uint32_t* indices, size_t index_count,
                              const float* positions, size_t vertex_count, size_t target_index_count,
                              bool lock_border);

// The fewest faces a piece is simplified to: a box's, the closed solid of
// fewest faces that keeps its extent on every axis; a piece of no more
// faces keeps them all.
constexpr size_t fewest_piece_faces = 12;

struct Simplification {
    size_t before = 0, after = 0;  // faces of all the pieces
    bool simplified = false;       // false: more faces than target were not there, or no simplifier
    bool borders_kept = false;     // some pieces kept their borders whole, where they meet others
    bool shapes_kept = false;      // some pieces kept fewest_piece_faces (or all theirs) above their share
};

// The pieces toward target faces in all, each toward its share in
// proportion to its faces but never below fewest_piece_faces (nor to a
// piece of fewer than four faces, which cannot be a closed solid: such a
// piece keeps the faces it had); a piece that cannot go as far leaves its
// share to the others. A piece whose border meets another piece's (the cuts of a
// skinned mesh between its bones) keeps its border whole, so that the
// parts still meet. Points no face uses any more are dropped. Nothing is
// done for a target of 0, for pieces of no more faces than target, or
// without a simplifier.
Simplification simplify_pieces(std::vector<Piece>& pieces, size_t target, Simplifier simplifier);

}  // namespace mode13::import
