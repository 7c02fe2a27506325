#include "import/pieces.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace mode13::import {

namespace {

// assimp gives a scene that holds nothing but a skeleton (motion capture)
// a stand-in mesh of its own, with this material; it is replaced by our
// bone solids.
constexpr const char* skeleton_stand_in_material = "SkeletonMaterial";

bool is_skeleton_stand_in(const aiScene& scene, const aiMesh& mesh) {
    if (mesh.mMaterialIndex >= scene.mNumMaterials || !scene.mMaterials[mesh.mMaterialIndex]) {
        return false;
    }
    aiString name;
    return scene.mMaterials[mesh.mMaterialIndex]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS &&
           std::strcmp(name.C_Str(), skeleton_stand_in_material) == 0;
}

// The triangles of a mesh: faces of three corners that name its vertices.
template <typename Visit>
void for_each_triangle(const aiMesh& mesh, Visit visit) {
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != 3 || !face.mIndices) {
            continue;
        }
        const std::array<uint32_t, 3> corners{face.mIndices[0], face.mIndices[1], face.mIndices[2]};
        if (corners[0] < mesh.mNumVertices && corners[1] < mesh.mNumVertices && corners[2] < mesh.mNumVertices) {
            visit(f, corners);
        }
    }
}

// Builds a piece from some triangles of a mesh, each vertex taken once and
// moved into the driver's space by to_driver. assimp winds front faces
// counter-clockwise in the mesh's own space; where the mesh's node mirrors
// it into the model's space, flip turns them round.
struct PieceBuilder {
    Piece piece;
    bool flip = false;
    std::unordered_map<uint32_t, uint32_t> index;  // mesh vertex -> piece point

    void add(const aiMesh& mesh, const Affine& to_driver, const std::array<uint32_t, 3>& corners) {
        std::array<uint32_t, 3> face{};
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = corners[static_cast<size_t>(k)];
            auto [at, added] = index.try_emplace(v, static_cast<uint32_t>(piece.points.size()));
            if (added) {
                const aiVector3D& p = mesh.mVertices[v];
                piece.points.push_back(apply(to_driver, {p.x, p.y, p.z}));
            }
            face[static_cast<size_t>(k)] = at->second;
        }
        if (flip) {
            std::swap(face[1], face[2]);
        }
        piece.faces.push_back(face);
    }
};

std::string mesh_piece_name(const aiScene& scene, const aiNode& node, const aiMesh& mesh) {
    if (node.mNumMeshes == 1 && node.mName.length > 0) {
        return node.mName.C_Str();
    }
    if (mesh.mName.length > 0) {
        return mesh.mName.C_Str();
    }
    aiString material;
    if (mesh.mMaterialIndex < scene.mNumMaterials && scene.mMaterials[mesh.mMaterialIndex] &&
        scene.mMaterials[mesh.mMaterialIndex]->Get(AI_MATKEY_NAME, material) == AI_SUCCESS && material.length > 0) {
        return material.C_Str();
    }
    return node.mName.C_Str();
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
void segment_skinned_mesh(const aiMesh& mesh, int mesh_node, const NodeTable& table,
                          const std::vector<Affine>& rest_global, const std::string& own_name,
                          std::vector<PieceBuilder>& bone_pieces, std::multimap<std::pair<int, std::string>, size_t>& by_bone,
                          std::vector<Piece>& out, Pieces& result) {
    // Each vertex's weights, bone by bone.
    std::vector<std::vector<std::pair<unsigned, float>>> weights(mesh.mNumVertices);
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone* bone = mesh.mBones[b];
        if (!bone) {
            continue;
        }
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            const aiVertexWeight& weight = bone->mWeights[w];
            if (weight.mVertexId < mesh.mNumVertices && weight.mWeight > 0.0f) {
                weights[weight.mVertexId].emplace_back(b, weight.mWeight);
            }
        }
    }

    // Where each bone's piece is, once the bone has its first triangle.
    std::vector<long> piece_of_bone(mesh.mNumBones, -1);
    std::vector<Affine> to_bone(mesh.mNumBones);
    const bool mirrored = determinant(rest_global[static_cast<size_t>(mesh_node)]) < 0.0;
    PieceBuilder unweighted;
    unweighted.flip = mirrored;
    unweighted.piece.name = own_name;
    unweighted.piece.driver = mesh_node;
    unweighted.piece.rest = rest_global[static_cast<size_t>(mesh_node)];
    const Affine identity;

    std::vector<std::pair<unsigned, double>> sums;
    for_each_triangle(mesh, [&](unsigned, const std::array<uint32_t, 3>& corners) {
        sums.clear();
        for (const uint32_t v : corners) {
            for (const auto& [bone, weight] : weights[v]) {
                const unsigned id = bone;  // clang 14 cannot capture a structured binding
                auto at = std::find_if(sums.begin(), sums.end(), [id](const auto& s) { return s.first == id; });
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
            const aiBone& bone = *mesh.mBones[b];
            const Affine offset = to_affine(bone.mOffsetMatrix);
            const std::string name = bone.mName.C_Str();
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
std::vector<uint8_t> skeleton_nodes(const aiScene& scene, const NodeTable& table) {
    std::vector<uint8_t> in(table.nodes.size(), 0);
    bool any = false;
    for (unsigned a = 0; a < scene.mNumAnimations; ++a) {
        const aiAnimation* animation = scene.mAnimations[a];
        for (unsigned c = 0; animation && c < animation->mNumChannels; ++c) {
            if (!animation->mChannels[c]) {
                continue;
            }
            const auto node = table.by_name.find(animation->mChannels[c]->mNodeName.C_Str());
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

void build_bone_solids(const aiScene& scene, const NodeTable& table, const std::vector<Affine>& rest_global,
                       Pieces& result) {
    const std::vector<uint8_t> skeleton = skeleton_nodes(scene, table);
    std::vector<long> piece_of_node(table.nodes.size(), -1);
    for (size_t child = 0; child < table.nodes.size(); ++child) {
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
            piece.name = table.nodes[static_cast<size_t>(parent)]->mName.C_Str();
            piece.driver = parent;
            piece.rest = rest_global[static_cast<size_t>(parent)];
            result.pieces.push_back(std::move(piece));
        }
        Piece& piece = result.pieces[static_cast<size_t>(slot)];
        const size_t before = piece.faces.size();
        add_bone_solid(piece, tip, determinant(rest_global[static_cast<size_t>(parent)]) < 0.0);
        result.triangles += piece.faces.size() - before;
    }
}

}  // namespace

Pieces build_pieces(const aiScene& scene, const NodeTable& table, const std::vector<Affine>& rest_global) {
    Pieces result;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        if (scene.mMeshes[m] && scene.mMeshes[m]->mNumAnimMeshes > 0) {
            result.morph_animation = true;
        }
    }
    for (unsigned a = 0; a < scene.mNumAnimations; ++a) {
        if (scene.mAnimations[a] &&
            (scene.mAnimations[a]->mNumMeshChannels > 0 || scene.mAnimations[a]->mNumMorphMeshChannels > 0)) {
            result.morph_animation = true;
        }
    }

    bool stand_in_only = scene.mNumMeshes > 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        stand_in_only = stand_in_only && scene.mMeshes[m] && is_skeleton_stand_in(scene, *scene.mMeshes[m]);
    }
    // A scene without meshes is a skeleton when a clip moves its nodes (a
    // scene of cameras and lights is not); assimp's stand-in says so itself.
    bool moving = false;
    for (unsigned a = 0; a < scene.mNumAnimations; ++a) {
        moving = moving || (scene.mAnimations[a] && scene.mAnimations[a]->mNumChannels > 0);
    }
    if (stand_in_only || (scene.mNumMeshes == 0 && moving)) {
        if (table.nodes.size() > 1) {
            result.skeleton_solids = true;
            build_bone_solids(scene, table, rest_global, result);
        }
        return result;
    }

    std::vector<PieceBuilder> bone_pieces;
    std::multimap<std::pair<int, std::string>, size_t> by_bone;
    std::vector<Piece> rigid;
    const Affine identity;
    for (size_t n = 0; n < table.nodes.size(); ++n) {
        const aiNode& node = *table.nodes[n];
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            if (!node.mMeshes || node.mMeshes[i] >= scene.mNumMeshes || !scene.mMeshes[node.mMeshes[i]]) {
                continue;
            }
            const aiMesh& mesh = *scene.mMeshes[node.mMeshes[i]];
            if (!mesh.mVertices || is_skeleton_stand_in(scene, mesh)) {
                continue;
            }
            for_each_triangle(mesh, [&](unsigned, const std::array<uint32_t, 3>&) { ++result.triangles; });
            const std::string name = mesh_piece_name(scene, node, mesh);
            if (mesh.mNumBones > 0 && mesh.mBones) {
                segment_skinned_mesh(mesh, static_cast<int>(n), table, rest_global, name, bone_pieces, by_bone,
                                     rigid, result);
                continue;
            }
            PieceBuilder builder;
            builder.flip = determinant(rest_global[n]) < 0.0;
            builder.piece.name = name;
            builder.piece.driver = static_cast<int>(n);
            builder.piece.rest = rest_global[n];
            for_each_triangle(mesh, [&](unsigned, const std::array<uint32_t, 3>& corners) {
                builder.add(mesh, identity, corners);
            });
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
