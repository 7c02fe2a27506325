// The node hierarchy of a model, and where every node stands in the rest
// pose and at any time of one animation clip.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/fault.h"
#include "assets/frames.h"
#include "import/affine.h"
#include "import/import.h"
#include "import/model.h"

namespace mode13::import {

// The model's nodes, in its order: every parent before its children.
struct NodeTable {
    std::vector<int> parent;           // -1 for the root
    std::vector<int> depth;            // 0 for the root
    std::vector<Affine> local;         // each node's own transform, relative to its parent
    std::unordered_map<std::string, int> by_name;  // the first node of each name
};

// The caller makes sure that every node's parent comes before it.
NodeTable build_node_table(const Model& model);

// Every node's transform into the model's space: parent's after its own.
std::vector<Affine> global_transforms(const NodeTable& table, const std::vector<Affine>& local);

// The chosen clip: its animation (none for a still character), the node
// each of its channels moves, and the span of time it covers in ticks.
struct Clip {
    const ModelClip* animation = nullptr;
    int index = -1;
    std::vector<const NodeChannel*> channel;  // per node of the table; null where it does not move
    double begin = 0.0, end = 0.0;
    // The last key of the channels that move a node (begin when none do).
    double last_key = 0.0;
    // Ticks a second: the file's, or assimp's viewer's 25 where the file
    // gives none (rate_assumed).
    double ticks_per_second = 25.0;
    bool rate_assumed = false;
};

// Ticks a second taken where a file gives none, as assimp's own viewer does.
constexpr double assumed_ticks_per_second = 25.0;

// The clip named wanted, else the clip numbered wanted (from 0), else the
// first clip; none when the model has no animation. A fault when wanted
// names no clip of the model.
std::optional<Fault> choose_clip(const Model& model, const NodeTable& table,
                                 const std::optional<std::string>& wanted, const std::string& label, Clip& clip);

// Narrows the clip to span, seconds from its time 0: a fault when the model
// has no clip or span reaches beyond the clip's end.
std::optional<Fault> narrow_clip(Clip& clip, const TimeSpan& span, const std::string& label);

// The time of frame 1..29: 29 equal steps from the clip's beginning, the
// last a step short of its end, so that frame 1 follows frame 29 as the
// clip's end runs into its beginning.
double frame_time(const Clip& clip, int frame);

// Every node's local transform at time t: from its channel, keys
// interpolated linearly (position, scale) and spherically (rotation, by
// assimp's rule, in double precision), held
// before the first key and after the last; the node's own transform where
// no channel moves it.
std::vector<Affine> local_transforms_at(const NodeTable& table, const Clip& clip, double t);

// The node whose horizontal travel is the figure's: the shallowest node
// moved by the clip whose position keys change and that carries (or is an
// ancestor of) one of the driving nodes; -1 when there is none.
int travelling_root(const NodeTable& table, const Clip& clip, const std::vector<int>& drivers);

}  // namespace mode13::import
