#include "import/pieces.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace mode13::import {

namespace {

// assimp gives a scene that holds nothing but a skeleton (motion capture)
// a stand-in mesh of its own, with this material; it is replaced by our
// bone solids.
constexpr const char* skeleton_stand_in_material = "SkeletonMaterial";

bool is_skeleton_stand_in(const ModelMesh& mesh) { return mesh.material == skeleton_stand_in_material; }

// The triangles of a mesh whose corners all name its points.
template <typename Visit>
void for_each_triangle(const ModelMesh& mesh, Visit visit) {
    const size_t n = mesh.points.size();
    for (const std::array<uint32_t, 3>& corners : mesh.triangles) {
        if (corners[0] < n && corners[1] < n && corners[2] < n) {
            visit(corners);
        }
    }
}

// Builds a piece from some triangles of a mesh, each vertex taken once and
// moved into the driver's space by to_driver. Front faces are
// counter-clockwise in the mesh's own space; where the mesh's node mirrors
// it into the model's space, flip turns them round.
struct PieceBuilder {
    Piece piece;
    bool flip = false;
    std::unordered_map<uint32_t, uint32_t> index;  // mesh vertex -> piece point

    void add(const ModelMesh& mesh, const Affine& to_driver, const std::array<uint32_t, 3>& corners) {
        std::array<uint32_t, 3> face{};
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = corners[static_cast<size_t>(k)];
            auto [at, added] = index.try_emplace(v, static_cast<uint32_t>(piece.points.size()));
            if (added) {
                piece.points.push_back(apply(to_driver, mesh.points[v]));
            }
            face[static_cast<size_t>(k)] = at->second;
        }
        if (flip) {
            std::swap(face[1], face[2]);
        }
        piece.faces.push_back(face);
    }
};

std::string mesh_piece_name(const ModelNode& node, const ModelMesh& mesh) {
    if (node.meshes.size() == 1 && !node.name.empty()) {
        return node.name;
    }
    if (!mesh.name.empty()) {
        return mesh.name;
    }
    if (!mesh.material.empty()) {
        return mesh.material;
    }
    return node.name;
}

bool nearly_equal(const Affine& a, const Affine& b) {
    double size = 0.0, difference = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            size = std::max(size, std::abs(a.m[i][j]));
            difference = std::max(difference, std::abs(a.m[i][j] - b.m[i][j]));
        }
    }
    return difference <= 1e-6 * std::max(size, 1e-30);
}

// Segments one skinned mesh hung on node mesh_node: the triangles go to
// the bones that carry them, into bone_pieces (one per bone node and bind
// pose, shared between the meshes bound alike); the triangles no bone
// carries stay with the mesh's own node.
void segment_skinned_mesh(const ModelMesh& mesh, int mesh_node, const NodeTable& table,
                          const std::vector<Affine>& rest_global, const std::string& own_name,
                          std::vector<PieceBuilder>& bone_pieces, std::multimap<std::pair<int, std::string>, size_t>& by_bone,
                          std::vector<Piece>& out, Pieces& result) {
    // Each vertex's weights, bone by bone.
    std::vector<std::vector<std::pair<unsigned, double>>> weights(mesh.points.size());
    for (size_t b = 0; b < mesh.bones.size(); ++b) {
        for (const BoneWeight& weight : mesh.bones[b].weights) {
            if (weight.vertex < mesh.points.size() && weight.weight > 0.0) {
                weights[weight.vertex].emplace_back(static_cast<unsigned>(b), weight.weight);
            }
        }
    }

    // Where each bone's piece is, once the bone has its first triangle.
    std::vector<long> piece_of_bone(mesh.bones.size(), -1);
    std::vector<Affine> to_bone(mesh.bones.size());
    const bool mirrored = determinant(rest_global[static_cast<size_t>(mesh_node)]) < 0.0;
    PieceBuilder unweighted;
    unweighted.flip = mirrored;
    unweighted.piece.name = own_name;
    unweighted.piece.driver = mesh_node;
    unweighted.piece.rest = rest_global[static_cast<size_t>(mesh_node)];
    const Affine identity;

    std::vector<std::pair<unsigned, double>> sums;
    for_each_triangle(mesh, [&](const std::array<uint32_t, 3>& corners) {
        sums.clear();
        for (const uint32_t v : corners) {
            for (const auto& [bone, weight] : weights[v]) {
                auto at = std::find_if(sums.begin(), sums.end(), [b = bone](const auto& s) { return s.first == b; });
                if (at == sums.end()) {
                    sums.emplace_back(bone, weight);
                } else {
                    at->second += weight;
                }
            }
        }
        // The heaviest bone; of equal ones, the first the mesh lists.
        long best = -1;
        double best_weight = 0.0;
        for (const auto& [bone, weight] : sums) {
            if (weight > best_weight || (weight == best_weight && best >= 0 && bone < static_cast<unsigned>(best))) {
                best = bone;
                best_weight = weight;
            }
        }
        if (best < 0) {
            unweighted.add(mesh, identity, corners);
            return;
        }
        const auto b = static_cast<size_t>(best);
        if (piece_of_bone[b] < 0) {
            const ModelBone& bone = mesh.bones[b];
            const Affine& offset = bone.offset;
            const std::string& name = bone.name;
            const auto node = table.by_name.find(name);
            const int driver = node == table.by_name.end() ? -1 : node->second;
            if (driver < 0 &&
                std::find(result.bones_without_node.begin(), result.bones_without_node.end(), name) ==
                    result.bones_without_node.end()) {
                result.bones_without_node.push_back(name);
            }
            // The bind pose: the bone stands where its offset says, relative
            // to the mesh as its node places it.
            const bool invertible = std::abs(determinant(offset)) > 0.0;
            const Affine rest = rest_global[static_cast<size_t>(mesh_node)] * (invertible ? inverse(offset) : identity);
            to_bone[b] = invertible ? offset : identity;
            // Meshes bound to the same bone in the same pose share its piece.
            size_t slot = bone_pieces.size();
            for (auto [key, at] = by_bone.equal_range({driver, name}); key != at; ++key) {
                if (nearly_equal(bone_pieces[key->second].piece.rest, rest)) {
                    slot = key->second;
                    break;
                }
            }
            if (slot == bone_pieces.size()) {
                PieceBuilder builder;
                builder.piece.name = name;
                builder.piece.driver = driver;
                builder.piece.rest = rest;
                bone_pieces.push_back(std::move(builder));
                by_bone.emplace(std::pair{driver, name}, slot);
            }
            piece_of_bone[b] = static_cast<long>(slot);
        }
        PieceBuilder& builder = bone_pieces[static_cast<size_t>(piece_of_bone[b])];
        builder.flip = mirrored;
        builder.add(mesh, to_bone[b], corners);
    });
    // A vertex index is only unique within its mesh.
    for (PieceBuilder& builder : bone_pieces) {
        builder.index.clear();
    }
    if (!unweighted.piece.faces.empty()) {
        out.push_back(std::move(unweighted.piece));
    }
}

// A closed solid along a bone, from its joint (the origin of the bone's
// space) to the child joint at tip: a spindle of eight sides, widest a
// fifth of the way along, closed by a point at each joint. Its quads are
// cut along a diagonal as the demo figure's are, so that each shows one
// whole tile of the picture. Every face is wound so that its normal points
// away from the bone's axis, outward for this convex solid, and turned
// round when the bone's rest place mirrors it.
void add_bone_solid(Piece& piece, Point tip, bool mirrored) {
    // Along the bone (fraction u of its length) and around it (radius as a
    // fraction of its length).
    constexpr double profile[][2] = {{0.06, 0.09}, {0.2, 0.16}, {0.5, 0.12}, {0.8, 0.08}};
    constexpr int rings = 4;
    constexpr int sides = 8;
    const double bone = length(tip);
    const Point d = (1.0 / bone) * tip;
    // A cross axis from the scene axis least along the bone; e1 x e2 = d.
    const Point axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Point least = axes[0];
    for (const Point& axis : axes) {
        if (std::abs(dot(axis, d)) < std::abs(dot(least, d))) {
            least = axis;
        }
    }
    Point e1 = cross(least, d);
    e1 = (1.0 / length(e1)) * e1;
    const Point e2 = cross(d, e1);

    const auto base = static_cast<uint32_t>(piece.points.size());
    piece.points.push_back({0, 0, 0});
    for (const auto& [u, r] : profile) {
        for (int j = 0; j < sides; ++j) {
            // The eight directions of a regular octagon, exactly.
            constexpr double h = 0.70710678118654752440;
            constexpr double around[sides][2] = {{1, 0}, {h, h}, {0, 1}, {-h, h}, {-1, 0}, {-h, -h}, {0, -1}, {h, -h}};
            piece.points.push_back((u * bone) * d + (r * bone * around[j][0]) * e1 + (r * bone * around[j][1]) * e2);
        }
    }
    piece.points.push_back(tip);
    const uint32_t start_pole = base, end_pole = base + 1 + rings * sides;
    const auto ring = [&](int k, int j) { return base + 1 + static_cast<uint32_t>(k * sides + (j + sides) % sides); };
    const auto add_face = [&](uint32_t a, uint32_t b, uint32_t c) {
        std::array<uint32_t, 3> face{a, b, c};
        const Point p0 = piece.points[a], p1 = piece.points[b], p2 = piece.points[c];
        const Point centroid = (1.0 / 3.0) * (p0 + p1 + p2);
        const Point inside = dot(centroid, d) * d;  // on the axis, inside the solid
        if ((dot(cross(p1 - p0, p2 - p0), centroid - inside) < 0.0) != mirrored) {
            std::swap(face[1], face[2]);
        }
        piece.faces.push_back(face);
    };
    for (int j = 0; j < sides; ++j) {
        add_face(start_pole, ring(0, j + 1), ring(0, j));
        add_face(end_pole, ring(rings - 1, j), ring(rings - 1, j + 1));
    }
    for (int k = 0; k + 1 < rings; ++k) {
        for (int j = 0; j < sides; ++j) {
            const uint32_t a = ring(k, j), b = ring(k, j + 1), c = ring(k + 1, j), dd = ring(k + 1, j + 1);
            add_face(c, a, b);
            add_face(b, dd, c);
        }
    }
}

// The skeleton: the nodes that a clip moves and all below them, or every
// node when no clip moves any.
std::vector<uint8_t> skeleton_nodes(const Model& model, const NodeTable& table) {
    std::vector<uint8_t> in(table.parent.size(), 0);
    bool any = false;
    for (const ModelClip& clip : model.clips) {
        for (const NodeChannel& channel : clip.channels) {
            const auto node = table.by_name.find(channel.node);
            if (node != table.by_name.end()) {
                in[static_cast<size_t>(node->second)] = 1;
                any = true;
            }
        }
    }
    for (size_t i = 0; i < in.size(); ++i) {
        const int parent = table.parent[i];
        if (!any || (parent >= 0 && in[static_cast<size_t>(parent)])) {
            in[i] = 1;
        }
    }
    return in;
}

// A closed octahedron of the given radius about the origin of a node's
// space, wound outward (turned round where the node's place mirrors it):
// a marker of motion capture that has no bones, only points.
void add_marker_solid(Piece& piece, double radius, bool mirrored) {
    const auto base = static_cast<uint32_t>(piece.points.size());
    const Point corners[6] = {{radius, 0, 0}, {-radius, 0, 0}, {0, radius, 0},
                              {0, -radius, 0}, {0, 0, radius}, {0, 0, -radius}};
    piece.points.insert(piece.points.end(), std::begin(corners), std::end(corners));
    // Each face of +-x, +-y, +-z corners, counter-clockwise from outside.
    for (const uint32_t x : {0u, 1u}) {
        for (const uint32_t y : {2u, 3u}) {
            for (const uint32_t z : {4u, 5u}) {
                std::array<uint32_t, 3> face{base + x, base + y, base + z};
                // (x, y, z) runs counter-clockwise seen from outside when an
                // even number of the three are negative.
                if ((((x == 1) + (y == 3) + (z == 5)) % 2 == 1) != mirrored) {
                    std::swap(face[1], face[2]);
                }
                piece.faces.push_back(face);
            }
        }
    }
}

// Motion capture of markers alone (a cloud of points, no joint with a
// child): an octahedron at each marker, a thirtieth of the cloud's size
// across.
void build_marker_solids(const Model& model, const NodeTable& table, const std::vector<Affine>& rest_global,
                         const std::vector<uint8_t>& skeleton, Pieces& result) {
    Point low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (size_t n = 0; n < skeleton.size(); ++n) {
        if (skeleton[n]) {
            const Point p = rest_global[n].origin();
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
    }
    const double size = length(high - low);
    if (!(size > 0.0) || !std::isfinite(size)) {
        return;
    }
    for (size_t n = 0; n < skeleton.size(); ++n) {
        const double scale = length(rest_global[n].column(0));
        if (!skeleton[n] || table.parent[n] < 0 || !(scale > 0.0)) {
            continue;
        }
        Piece piece;
        piece.name = model.nodes[n].name;
        piece.driver = static_cast<int>(n);
        piece.rest = rest_global[n];
        add_marker_solid(piece, size / 60.0 / scale, determinant(rest_global[n]) < 0.0);
        result.triangles += piece.faces.size();
        result.pieces.push_back(std::move(piece));
    }
}

void build_bone_solids(const Model& model, const NodeTable& table, const std::vector<Affine>& rest_global,
                       Pieces& result) {
    const std::vector<uint8_t> skeleton = skeleton_nodes(model, table);
    std::vector<long> piece_of_node(table.parent.size(), -1);
    for (size_t child = 0; child < table.parent.size(); ++child) {
        const int parent = table.parent[child];
        if (parent < 0 || !skeleton[static_cast<size_t>(parent)]) {
            continue;
        }
        const Point tip = table.local[child].origin();
        const double bone = length(tip);
        // A joint at its parent's place makes no bone; one of no finite
        // length makes none either.
        if (!(bone > 0.0) || !std::isfinite(bone)) {
            continue;
        }
        long& slot = piece_of_node[static_cast<size_t>(parent)];
        if (slot < 0) {
            slot = static_cast<long>(result.pieces.size());
            Piece piece;
            piece.name = model.nodes[static_cast<size_t>(parent)].name;
            piece.driver = parent;
            piece.rest = rest_global[static_cast<size_t>(parent)];
            result.pieces.push_back(std::move(piece));
        }
        Piece& piece = result.pieces[static_cast<size_t>(slot)];
        const size_t before = piece.faces.size();
        add_bone_solid(piece, tip, determinant(rest_global[static_cast<size_t>(parent)]) < 0.0);
        result.triangles += piece.faces.size() - before;
    }
    if (result.pieces.empty()) {
        build_marker_solids(model, table, rest_global, skeleton, result);
    }
}

}  // namespace

Pieces build_pieces(const Model& model, const NodeTable& table, const std::vector<Affine>& rest_global) {
    Pieces result;
    bool stand_in_only = !model.meshes.empty();
    for (const ModelMesh& mesh : model.meshes) {
        stand_in_only = stand_in_only && is_skeleton_stand_in(mesh);
    }
    // A model without meshes is a skeleton when a clip moves its nodes (a
    // scene of cameras and lights is not); assimp's stand-in says so itself.
    const bool moving = std::any_of(model.clips.begin(), model.clips.end(),
                                    [](const ModelClip& clip) { return !clip.channels.empty(); });
    if (stand_in_only || (model.meshes.empty() && moving)) {
        if (table.parent.size() > 1) {
            result.skeleton_solids = true;
            build_bone_solids(model, table, rest_global, result);
        }
        return result;
    }

    std::vector<PieceBuilder> bone_pieces;
    std::multimap<std::pair<int, std::string>, size_t> by_bone;
    std::vector<Piece> rigid;
    const Affine identity;
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        const ModelNode& node = model.nodes[n];
        for (const uint32_t m : node.meshes) {
            if (m >= model.meshes.size()) {
                continue;
            }
            const ModelMesh& mesh = model.meshes[m];
            if (mesh.points.empty() || is_skeleton_stand_in(mesh)) {
                continue;
            }
            for_each_triangle(mesh, [&](const std::array<uint32_t, 3>&) { ++result.triangles; });
            const std::string name = mesh_piece_name(node, mesh);
            if (!mesh.bones.empty()) {
                segment_skinned_mesh(mesh, static_cast<int>(n), table, rest_global, name, bone_pieces, by_bone,
                                     rigid, result);
                continue;
            }
            PieceBuilder builder;
            builder.flip = determinant(rest_global[n]) < 0.0;
            builder.piece.name = name;
            builder.piece.driver = static_cast<int>(n);
            builder.piece.rest = rest_global[n];
            for_each_triangle(mesh, [&](const std::array<uint32_t, 3>& corners) { builder.add(mesh, identity, corners); });
            if (!builder.piece.faces.empty()) {
                rigid.push_back(std::move(builder.piece));
            }
        }
    }
    for (Piece& piece : rigid) {
        result.pieces.push_back(std::move(piece));
    }
    for (PieceBuilder& builder : bone_pieces) {
        if (!builder.piece.faces.empty()) {
            result.pieces.push_back(std::move(builder.piece));
        }
    }
    return result;
}

}  // namespace mode13::import
