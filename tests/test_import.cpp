// mode13-tool import: real files from other programs (Debian's
// assimp-testmodels, read in place) and small scenes written here, made
// into the viewer's three files, then loaded, checked and drawn by the
// viewer's own code.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>

#include "assets/pcx.h"
#include "assets/read_3ds.h"
#include "driver/viewer.h"
#include "math/vec3.h"
#include "render/render_state.h"
#include "render/scene.h"
#include "tests/import_support.h"
#include "tests/render_fixture.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using test::assimp_models, test::Vec, test::cross, test::distance, test::dot, test::drawn;
using test::Extent, test::object_extent, test::figure_extent, test::object_named, test::signed_volume, test::closed;
using test::ImportRun, test::import, test::lines_of, test::Rendered, test::render, test::Drawn, test::drawn_area,
    test::differing_pixels;
using test::Mesh, test::ball, test::Node, test::Channel, test::collada, test::Import;

// ---------------------------------------------------------------------------
// Real files from other programs.

struct RealModel {
    const char* path;
    bool animated;
    size_t objects;    // as imported; the test also derives them from assimp's scene
    int fewest_rows;   // of the figure on screen in every drawn frame
    int tallest_rows;  // in the tallest frame at least
};

// animation_with_skeleton.fbx is a tube twenty times longer than it is
// thick, lying along x; one segment of it rises and falls. Whole in the
// start view it is 2300 units long and a few rows tall where it lies flat.
// 01_01.bvh jumps with its arms raised in its tallest frame (900 units,
// about 125 rows) and crouches to about 95 rows.
const RealModel real_models[] = {
    {"X/anim_test.x", true, 3, 100, 100},
    {"FBX/animation_with_skeleton.fbx", true, 12, 5, 40},
    {"BVH/01_01.bvh", true, 27, 90, 100},
    {"IQM/mrfixit.iqm", false, 2, 100, 100},
    {"OBJ/WusonOBJ.obj", false, 1, 100, 100},
};

class RealImport : public Import, public testing::WithParamInterface<RealModel> {};

// assimp's own view of the model: triangles of every mesh hung on a node,
// the names its nodes and bones give, and the joints of a skeleton without
// a mesh (a node to each child that is not at its place).
struct AssimpCounts {
    size_t triangles = 0;
    size_t node_meshes = 0;
    std::set<std::string> names;
    size_t bones = 0;       // skeleton only: joints to a child elsewhere
    size_t bone_parents = 0;
    bool skeleton_only = false;
};

AssimpCounts assimp_counts(const std::filesystem::path& model) {
    AssimpCounts counts;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(model.string(), aiProcess_Triangulate);
    EXPECT_TRUE(scene) << importer.GetErrorString();
    if (!scene) {
        return counts;
    }
    // BVH files hold no mesh: assimp makes a stand-in for the skeleton.
    counts.skeleton_only = model.extension() == ".bvh";
    std::function<void(const aiNode*)> visit = [&](const aiNode* node) {
        counts.names.insert(node->mName.C_Str());
        size_t moved = 0;
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            const aiMatrix4x4& m = node->mChildren[i]->mTransformation;
            moved += m.a4 != 0.0f || m.b4 != 0.0f || m.c4 != 0.0f;
        }
        counts.bones += moved;
        counts.bone_parents += moved > 0;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
            ++counts.node_meshes;
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                counts.triangles += mesh->mFaces[f].mNumIndices == 3;
            }
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                counts.names.insert(mesh->mBones[b]->mName.C_Str());
            }
            aiString material;
            scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, material);
            counts.names.insert(material.C_Str());
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            visit(node->mChildren[i]);
        }
    };
    visit(scene->mRootNode);
    return counts;
}

// Objects and faces against assimp's own counts; check accepts the files;
// every drawn frame shows the whole figure, as tall as the model allows;
// an animated figure moves, and frame 29 runs into frame 1 no harder than
// one frame into the next.
TEST_P(RealImport, CountsCheckHeightsAndLoop) {
    const RealModel& model = GetParam();
    const auto path = assimp_models() / model.path;
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing (Debian's assimp-testmodels)";
    }
    ASSERT_NO_FATAL_FAILURE(import_and_load(path));
    const AssimpCounts counts = assimp_counts(path);

    size_t objects = 0, faces = 0;
    std::set<std::string> names;
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
        ++objects;
        faces += static_cast<size_t>(o->face_count());
        EXPECT_LE(o->vertex_count(), 32767);
        EXPECT_TRUE(names.insert(o->name).second) << o->name;
        // Every object is named by a node, a bone or a material of the model.
        EXPECT_TRUE(counts.names.contains(o->name)) << o->name;
    }
    EXPECT_EQ(objects, model.objects);
    if (counts.skeleton_only) {
        // One object for each joint with a child elsewhere, one solid of 64
        // faces to each such child.
        EXPECT_EQ(objects, counts.bone_parents);
        EXPECT_EQ(faces, 64 * counts.bones);
    } else {
        EXPECT_EQ(faces, counts.triangles);
        EXPECT_GE(objects, counts.node_meshes);
    }
    character_scene.reset();
    EXPECT_EQ(test::run_tool({"check", out.string()}), 0);

    const Rendered r = render(out, 29);
    int tallest = 0;
    for (int pass = 1; pass <= 29; ++pass) {
        SCOPED_TRACE("frame " + std::to_string(pass));
        const Drawn d = drawn_area(r, pass);
        EXPECT_GE(d.rows(), model.fewest_rows);
        EXPECT_LE(d.rows(), 200);
        EXPECT_GT(d.top, 0);
        EXPECT_LT(d.bottom, 199);
        EXPECT_GT(d.left, 0);
        EXPECT_LT(d.right, 319);
        tallest = std::max(tallest, d.rows());
    }
    EXPECT_GE(tallest, model.tallest_rows);

    // Frames that differ, counted by where they put the objects (drawn
    // frames of a still figure may differ by a pixel where the depth bias
    // settles two faces differently).
    ASSERT_FALSE(load_character(out));
    std::set<std::vector<float>> distinct;
    for (int f = 1; f <= 29; ++f) {
        std::vector<float> placement;
        for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
            const float* m = o->matrices[static_cast<size_t>(f)].m;
            placement.insert(placement.end(), m, m + 12);
        }
        distinct.insert(placement);
    }
    if (model.animated) {
        EXPECT_GE(distinct.size(), 10u);
        int neighbours = 0;
        for (int pass = 1; pass < 29; ++pass) {
            neighbours = std::max(neighbours, differing_pixels(r.frame(pass), r.frame(pass + 1)));
        }
        EXPECT_LE(differing_pixels(r.frame(29), r.frame(1)), neighbours);
    } else {
        EXPECT_EQ(distinct.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, RealImport, testing::ValuesIn(real_models), [](const auto& info) {
    std::string name = std::filesystem::path(info.param.path).stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// assimp, reading back the mesh file the import wrote, finds the same
// objects with the same faces where our reader places them in the rest
// pose: the local axes and the keyframer's nodes agree.
TEST_F(Import, AssimpReadsTheWrittenMeshBackInTheRestPose) {
    const auto path = assimp_models() / "X/anim_test.x";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing (Debian's assimp-testmodels)";
    }
    ASSERT_NO_FATAL_FAILURE(import_and_load(path));
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile((out / "zembrolt.3ds").string(), 0);
    ASSERT_TRUE(scene) << importer.GetErrorString();
    std::map<std::string, Extent> theirs;
    std::map<std::string, unsigned> their_faces;
    std::function<void(const aiNode*, const aiMatrix4x4&)> visit = [&](const aiNode* node, const aiMatrix4x4& parent) {
        const aiMatrix4x4 global = parent * node->mTransformation;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
            their_faces[node->mName.C_Str()] += mesh->mNumFaces;
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const aiVector3D p = global * mesh->mVertices[v];
                theirs[node->mName.C_Str()].add({p.x, -p.z, p.y});  // assimp's +y up is our +z
            }
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            visit(node->mChildren[i], global);
        }
    };
    visit(scene->mRootNode, aiMatrix4x4());
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
        SCOPED_TRACE(o->name);
        ASSERT_TRUE(theirs.contains(o->name));
        EXPECT_EQ(their_faces[o->name], static_cast<unsigned>(o->face_count()));
        const Extent ours = object_extent(*o, 0);
        EXPECT_NEAR(ours.low.x, theirs[o->name].low.x, 0.05);
        EXPECT_NEAR(ours.low.y, theirs[o->name].low.y, 0.05);
        EXPECT_NEAR(ours.low.z, theirs[o->name].low.z, 0.05);
        EXPECT_NEAR(ours.high.x, theirs[o->name].high.x, 0.05);
        EXPECT_NEAR(ours.high.y, theirs[o->name].high.y, 0.05);
        EXPECT_NEAR(ours.high.z, theirs[o->name].high.z, 0.05);
    }
}

// Where the nodes stand at time t of the clip, from assimp's scene and its
// own interpolation of keys: every node's global transform by name.
std::map<std::string, aiMatrix4x4> node_globals(const aiScene& scene, const aiAnimation& clip, double t) {
    std::map<std::string, const aiNodeAnim*> channels;
    for (unsigned c = 0; c < clip.mNumChannels; ++c) {
        channels[clip.mChannels[c]->mNodeName.C_Str()] = clip.mChannels[c];
    }
    const auto at = [t](const auto* keys, unsigned n, auto value, auto mix) {
        if (n == 0) {
            return value;
        }
        unsigned i = 0;
        while (i + 1 < n && keys[i + 1].mTime <= t) {
            ++i;
        }
        if (i + 1 >= n || t <= keys[0].mTime) {
            return t <= keys[0].mTime ? keys[0].mValue : keys[n - 1].mValue;
        }
        const double f = (t - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime);
        return mix(keys[i].mValue, keys[i + 1].mValue, static_cast<float>(f));
    };
    std::map<std::string, aiMatrix4x4> globals;
    std::function<void(const aiNode*, const aiMatrix4x4&)> visit = [&](const aiNode* node, const aiMatrix4x4& parent) {
        aiMatrix4x4 local = node->mTransformation;
        if (const auto found = channels.find(node->mName.C_Str()); found != channels.end()) {
            const aiNodeAnim& ch = *found->second;
            aiVector3D scale, position;
            aiQuaternion rotation;
            local.Decompose(scale, rotation, position);
            const auto lerp = [](const aiVector3D& a, const aiVector3D& b, float f) { return a + (b - a) * f; };
            const auto slerp = [](const aiQuaternion& a, const aiQuaternion& b, float f) {
                aiQuaternion q;
                aiQuaternion::Interpolate(q, a, b, f);
                return q.Normalize();
            };
            position = at(ch.mPositionKeys, ch.mNumPositionKeys, position, lerp);
            scale = at(ch.mScalingKeys, ch.mNumScalingKeys, scale, lerp);
            rotation = at(ch.mRotationKeys, ch.mNumRotationKeys, rotation, slerp);
            aiMatrix4x4 s, p;
            aiMatrix4x4::Scaling(scale, s);
            aiMatrix4x4::Translation(position, p);
            local = p * aiMatrix4x4(rotation.GetMatrix()) * s;
        }
        const aiMatrix4x4 global = parent * local;
        globals[node->mName.C_Str()] = global;
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            visit(node->mChildren[i], global);
        }
    };
    visit(scene.mRootNode, aiMatrix4x4());
    return globals;
}

// A skinned mesh cut into bones: in the rest pose every vertex is where the
// mesh puts it, and in every frame a vertex that one bone carries alone is
// where skinning puts it, the bone's transform at that frame's time after
// the bone's offset.
TEST_F(Import, SkinnedVerticesFollowTheirBoneAsSkinningPutsThem) {
    const auto path = assimp_models() / "glTF2/simple_skin/simple_skin.gltf";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing (Debian's assimp-testmodels)";
    }
    ASSERT_NO_FATAL_FAILURE(import_and_load(path));
    EXPECT_EQ(last.errors.find("back"), std::string::npos) << last.errors;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.string(), aiProcess_Triangulate);
    ASSERT_TRUE(scene && scene->mNumMeshes == 1 && scene->mNumAnimations == 1);
    const aiMesh& mesh = *scene->mMeshes[0];
    const aiAnimation& clip = *scene->mAnimations[0];

    // assimp's +y up is our +z, its +z toward our viewer.
    const auto ours = [](const aiVector3D& p) { return Vec{p.x, -p.z, p.y}; };
    // The mesh's node is the root, so the rest pose is the mesh as given.
    Extent model, drawn0;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        model.add(ours(mesh.mVertices[v]));
    }
    std::vector<std::pair<const MeshObject*, const Vertex*>> all;
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
        for (const Vertex& v : o->vertices) {
            all.emplace_back(o, &v);
            drawn0.add(drawn(*o, 0, v));
        }
    }
    const double scale = drawn0.size().z / model.size().z;
    const auto rest_place = [&](Vec p) {
        return Vec{drawn0.low.x + scale * (p.x - model.low.x), drawn0.low.y + scale * (p.y - model.low.y),
                   drawn0.low.z + scale * (p.z - model.low.z)};
    };
    // Each mesh vertex, and each of our vertices at the same rest place.
    std::vector<std::vector<std::pair<const MeshObject*, const Vertex*>>> copies(mesh.mNumVertices);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        for (const auto& [o, vertex] : all) {
            if (distance(drawn(*o, 0, *vertex), rest_place(ours(mesh.mVertices[v]))) < 1e-3 * scale) {
                copies[v].emplace_back(o, vertex);
            }
        }
        EXPECT_FALSE(copies[v].empty()) << "vertex " << v << " has no place in the rest pose";
    }

    // The vertices one bone carries alone, with that bone.
    std::vector<std::pair<unsigned, const aiBone*>> alone;
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        for (unsigned w = 0; w < mesh.mBones[b]->mNumWeights; ++w) {
            if (mesh.mBones[b]->mWeights[w].mWeight == 1.0f) {
                alone.emplace_back(mesh.mBones[b]->mWeights[w].mVertexId, mesh.mBones[b]);
            }
        }
    }
    ASSERT_GE(alone.size(), 4u);
    for (int f = 1; f <= 29; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const auto globals = node_globals(*scene, clip, clip.mDuration * (f - 1) / 29);
        const auto skinned = [&](unsigned v, const aiBone* bone) {
            return ours(globals.at(bone->mName.C_Str()) * bone->mOffsetMatrix * mesh.mVertices[v]);
        };
        // Differences from the first such vertex, so that the figure's
        // placement in the frame drops out.
        const auto [v0, bone0] = alone.front();
        ASSERT_FALSE(copies[v0].empty());
        const Vec base = drawn(*copies[v0].front().first, f, *copies[v0].front().second);
        const Vec skinned_base = skinned(v0, bone0);
        int checked = 0;
        for (const auto& [v, bone] : alone) {
            const Vec expected = skinned(v, bone) - skinned_base;
            for (const auto& [o, vertex] : copies[v]) {
                if (std::string(o->name) != bone->mName.C_Str()) {
                    continue;  // a copy in another bone's object, where a triangle took it
                }
                const Vec got = drawn(*o, f, *vertex) - base;
                EXPECT_NEAR(got.x, scale * expected.x, 1e-3 * scale) << "vertex " << v;
                EXPECT_NEAR(got.y, scale * expected.y, 1e-3 * scale) << "vertex " << v;
                EXPECT_NEAR(got.z, scale * expected.z, 1e-3 * scale) << "vertex " << v;
                ++checked;
            }
        }
        EXPECT_GE(checked, 4);
    }
    // And the clip moves them.
    EXPECT_GT(figure_extent(character_scene.get(), 5).size().x, 1.5 * figure_extent(character_scene.get(), 1).size().x);
}

// A 3ds Max file whose local axes are scaled by 0.1014 and turned: as
// imported, every box keeps its size and place relative to the others (not
// the square of its axes' scale), its axes are orthonormal and its faces
// are wound outward.
TEST_F(Import, BoxesOnScaledLocalAxesKeepTheirSize) {
    if (test::real_fixtures().empty()) {
        GTEST_SKIP() << "MODE13_REAL_FIXTURES is not set";
    }
    const auto path = test::real_fixtures() / "3ds" / "assimp_test1.3ds";
    ASSERT_NO_FATAL_FAILURE(import_and_load(path));
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.string(), 0);
    ASSERT_TRUE(scene) << importer.GetErrorString();
    std::map<std::string, Extent> theirs;
    Extent their_figure;
    std::function<void(const aiNode*, const aiMatrix4x4&)> visit = [&](const aiNode* node, const aiMatrix4x4& parent) {
        const aiMatrix4x4 global = parent * node->mTransformation;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const aiVector3D p = global * mesh->mVertices[v];
                theirs[node->mName.C_Str()].add({p.x, -p.z, p.y});
                their_figure.add({p.x, -p.z, p.y});
            }
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            visit(node->mChildren[i], global);
        }
    };
    visit(scene->mRootNode, aiMatrix4x4());
    const Extent our_figure = figure_extent(character_scene.get(), 0);
    const double scale = our_figure.size().z / their_figure.size().z;
    int boxes = 0;
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get(), ++boxes) {
        SCOPED_TRACE(o->name);
        ASSERT_TRUE(theirs.contains(o->name));
        const Extent ours = object_extent(*o, 0);
        const Extent& their = theirs[o->name];
        // Heights and heights above the figure's foot are kept; a quarter
        // turn about the up axis may swap the two across.
        EXPECT_NEAR(ours.size().z, scale * their.size().z, 1e-3 * our_figure.size().z);
        EXPECT_NEAR(ours.low.z - our_figure.low.z, scale * (their.low.z - their_figure.low.z), 1e-3 * our_figure.size().z);
        const double across[2] = {ours.size().x, ours.size().y};
        const double their_across[2] = {scale * their.size().x, scale * their.size().y};
        EXPECT_NEAR(std::min(across[0], across[1]), std::min(their_across[0], their_across[1]), 1e-3 * our_figure.size().z);
        EXPECT_NEAR(std::max(across[0], across[1]), std::max(their_across[0], their_across[1]), 1e-3 * our_figure.size().z);
        const float* m = o->matrices[0].m;
        const Vec x{m[0], m[3], m[6]}, y{m[1], m[4], m[7]}, z{m[2], m[5], m[8]};
        EXPECT_NEAR(dot(x, x), 1.0, 1e-6);
        EXPECT_NEAR(dot(y, y), 1.0, 1e-6);
        EXPECT_NEAR(dot(x, y), 0.0, 1e-6);
        EXPECT_NEAR(dot(cross(x, y), z), 1.0, 1e-6);
        EXPECT_TRUE(closed(*o));
        EXPECT_GT(signed_volume(*o, 1), 0.0);
    }
    EXPECT_EQ(boxes, 9);
}

// Motion capture as a figure: every bone's solid stays joined to the rest
// of the skeleton in every frame, and is closed and wound outward.
TEST_F(Import, MotionCaptureBonesStayJoinedInEveryFrame) {
    const auto path = assimp_models() / "BVH/01_01.bvh";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing (Debian's assimp-testmodels)";
    }
    ASSERT_NO_FATAL_FAILURE(import_and_load(path));
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
        EXPECT_TRUE(closed(*o)) << o->name;
    }
    for (int frame = 1; frame <= 29; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const double tolerance = 1e-3 * figure_extent(character_scene.get(), frame).size().z;
        for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
            EXPECT_GT(signed_volume(*o, frame), 0.0) << o->name;
            // Some corner of this object meets a corner of another.
            bool joined = false;
            for (const MeshObject* other = character_scene.get(); other && !joined; other = other->next.get()) {
                if (other == o) {
                    continue;
                }
                for (const Vertex& a : o->vertices) {
                    for (const Vertex& b : other->vertices) {
                        if (distance(drawn(*o, frame, a), drawn(*other, frame, b)) < tolerance) {
                            joined = true;
                            break;
                        }
                    }
                    if (joined) {
                        break;
                    }
                }
            }
            EXPECT_TRUE(joined) << o->name;
        }
    }
}

TEST_F(Import, MorphAnimationTakesTheRestShapeAndSaysSo) {
    const auto path = assimp_models() / "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing (Debian's assimp-testmodels)";
    }
    ASSERT_NO_FATAL_FAILURE(import_and_load(path));
    const auto lines = lines_of(last.errors);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("AnimatedMorphCube.gltf: ") != std::string::npos && line.find("morph") != std::string::npos;
    })) << last.errors;
}

// ---------------------------------------------------------------------------
// Scenes of our own.

// A node's scale goes into the vertices and the frames, never into the
// local axes, which are orthonormal and right-handed; a mirroring node's
// faces are turned round; every closed mesh shows its near side.
class ImportDrawn : public test::RenderFixture {
protected:
    void TearDown() override {
        character_scene.reset();
        test::RenderFixture::TearDown();
    }
    test::TempDir scratch;
};

TEST_F(ImportDrawn, ScaledMirroredAndTurnedNodesKeepTheirShapeAndShowTheirNearSide) {
    const auto model = scratch.path / "nodes.dae";
    test::write_text(model, collada({ball("ball")},
                                    {{"plain", "<translate>-3 0 0</translate>", "ball"},
                                     {"mirrored", "<matrix>-1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>", "ball"},
                                     {"big", "<translate>4 0 0</translate><rotate>0 0 1 30</rotate>"
                                             "<rotate>1 0 0 20</rotate><scale>2.5 2.5 2.5</scale>",
                                      "ball"}}));
    const auto out = scratch.path / "out";
    ASSERT_EQ(import({model.string(), out.string()}).status, 0);
    ASSERT_FALSE(load_character(out));

    const MeshObject* plain = object_named(character_scene.get(), "plain");
    const MeshObject* mirrored = object_named(character_scene.get(), "mirrored");
    const MeshObject* big = object_named(character_scene.get(), "big");
    ASSERT_TRUE(plain && mirrored && big);
    for (const MeshObject* o : {plain, mirrored, big}) {
        SCOPED_TRACE(o->name);
        // Frame 0 holds the local axes.
        const float* m = o->matrices[0].m;
        const Vec x{m[0], m[3], m[6]}, y{m[1], m[4], m[7]}, z{m[2], m[5], m[8]};
        EXPECT_NEAR(dot(x, x), 1.0, 1e-6);
        EXPECT_NEAR(dot(y, y), 1.0, 1e-6);
        EXPECT_NEAR(dot(z, z), 1.0, 1e-6);
        EXPECT_NEAR(dot(x, y), 0.0, 1e-6);
        EXPECT_NEAR(dot(cross(x, y), z), 1.0, 1e-6);
        EXPECT_TRUE(closed(*o));
        EXPECT_GT(signed_volume(*o, 1), 0.0);
    }
    // The ball of radius 2.5 draws 2.5 times as wide as the plain one, not
    // 2.5 squared.
    const double unit = object_extent(*plain, 1).size().x;
    EXPECT_NEAR(object_extent(*mirrored, 1).size().x / unit, 1.0, 1e-4);
    EXPECT_NEAR(object_extent(*big, 1).size().z / object_extent(*plain, 1).size().z, 2.5, 0.05);
    EXPECT_NEAR(signed_volume(*big, 1) / signed_volume(*plain, 1), 2.5 * 2.5 * 2.5, 1e-3 * 15.625);

    // Drawn alone in the start view, each ball's pixels lie nearer, on
    // average, than its vertices: the near side shows.
    for (MeshObject* object = character_scene.get(); object; object = object->next.get()) {
        SCOPED_TRACE(object->name);
        std::unique_ptr<MeshObject> rest = std::move(object->next);
        clear_depth_buffer();
        draw_scene(1200, 90, 0, 0, 1, object, draw_mode_textured);
        object->next = std::move(rest);
        double pixel_depth = 0.0;
        int pixels = 0;
        for (const float d : depth_buffer) {
            if (d > 0.0f) {
                pixel_depth += 1.0 / d;
                ++pixels;
            }
        }
        double vertex_depth = 0.0;
        for (const Vertex& v : object->vertices) {
            vertex_depth += drawn(*object, 1, v).y + 1200.0;
        }
        ASSERT_GT(pixels, 100);
        EXPECT_LT(pixel_depth / pixels, vertex_depth / object->vertex_count() - 5.0);
    }
}

// The angle by which frame f's matrix has turned the object about our z
// axis since frame 1, in degrees from 0 to 360.
double turn_since_frame_1(const MeshObject& o, int f) {
    const float* a = o.matrices[1].m;
    const float* b = o.matrices[static_cast<size_t>(f)].m;
    const double angle_a = std::atan2(a[3], a[0]), angle_b = std::atan2(b[3], b[0]);
    double turn = (angle_b - angle_a) * 180.0 / std::numbers::pi;
    return turn < -1e-6 ? turn + 360.0 : turn;
}

// A clip is sampled at 29 equal steps over its duration, keys turned
// between by spherical interpolation: a node spinning once about the up
// axis turns by 360/29 degrees a frame and frame 29 runs into frame 1. A
// clip that ends elsewhere than it begins is played forward, then back.
TEST_F(Import, ClipsAreSampledEvenlyAndClosedWithoutAJump) {
    const Node spinner{"spinner", "<translate>0 1 0</translate><rotate sid=\"spin\">0 1 0 0</rotate>"
                                  "<scale>2 0.5 1</scale>",
                       "ball"};
    const auto looping = write_model(
        "loop.dae", collada({ball("ball")}, {spinner},
                            {{"spinner/spin.ANGLE", {0, 0.25, 0.5, 0.75, 1.0}, {{0}, {90}, {180}, {270}, {360}}}}));
    ASSERT_NO_FATAL_FAILURE(import_and_load(looping));
    EXPECT_EQ(last.errors.find("back"), std::string::npos) << last.errors;
    const MeshObject* o = object_named(character_scene.get(), "spinner");
    ASSERT_TRUE(o);
    for (int f = 2; f <= 29; ++f) {
        EXPECT_NEAR(turn_since_frame_1(*o, f), 360.0 * (f - 1) / 29, 1e-3) << "frame " << f;
    }
    character_scene.reset();

    const auto half = write_model(
        "half.dae", collada({ball("ball")}, {spinner}, {{"spinner/spin.ANGLE", {0, 0.5, 1.0}, {{0}, {90}, {180}}}}));
    ASSERT_NO_FATAL_FAILURE(import_and_load(half));
    EXPECT_NE(last.errors.find("half.dae: clip 0 'animation' does not end where it begins; it is played forward, then back\n"),
              std::string::npos)
        << last.errors;
    o = object_named(character_scene.get(), "spinner");
    ASSERT_TRUE(o);
    for (int f = 2; f <= 29; ++f) {
        const double u = f <= 15 ? (f - 1) / 14.0 : (30 - f) / 15.0;
        EXPECT_NEAR(turn_since_frame_1(*o, f), 180.0 * u, 1e-3) << "frame " << f;
    }
}

// The root's horizontal travel is taken out unless it is asked for; its
// height stays.
TEST_F(Import, TravelIsTakenOutUnlessKept) {
    const auto model = write_model(
        "walk.dae",
        collada({ball("ball")},
                {{"walker", "<translate sid=\"at\">0 0 0</translate>", "ball"}},
                {{"walker/at", {0, 0.5, 1.0}, {{0, 0, 0}, {4, 1, 2}, {8, 0, 4}}}}));
    ASSERT_NO_FATAL_FAILURE(import_and_load(model));
    const MeshObject* o = object_named(character_scene.get(), "walker");
    ASSERT_TRUE(o);
    double lowest = 1e30, highest = -1e30;
    for (int f = 1; f <= 29; ++f) {
        EXPECT_NEAR(o->matrices[static_cast<size_t>(f)].m[9], o->matrices[1].m[9], 1e-3) << f;
        EXPECT_NEAR(o->matrices[static_cast<size_t>(f)].m[10], o->matrices[1].m[10], 1e-3) << f;
        lowest = std::min(lowest, static_cast<double>(o->matrices[static_cast<size_t>(f)].m[11]));
        highest = std::max(highest, static_cast<double>(o->matrices[static_cast<size_t>(f)].m[11]));
    }
    EXPECT_GT(highest - lowest, 100.0);  // it still rises and falls
    character_scene.reset();

    ASSERT_NO_FATAL_FAILURE(import_and_load(model, {"--keep-travel"}));
    o = object_named(character_scene.get(), "walker");
    ASSERT_TRUE(o);
    // Forward in x (model x) and toward the viewer (model +z is our -y).
    const float* first = o->matrices[1].m;
    const float* far = o->matrices[15].m;
    EXPECT_GT(far[9] - first[9], 100.0f);
    EXPECT_LT(far[10] - first[10], -50.0f);
}

// --height sets the tallest drawn frame's height; without it a figure
// that fits the start view is 900 units tall.
TEST_F(Import, HeightIsTheTallestFramesHeight) {
    const auto model = write_model(
        "bob.dae", collada({ball("ball")},
                           {{"bob", "<translate sid=\"at\">0 0 0</translate><scale>0.5 1 0.5</scale>", "ball"}},
                           {{"bob/at", {0, 0.5, 1.0}, {{0, 0, 0}, {0, 0.4, 0}, {0, 0, 0}}}}));
    for (const auto& [options, height] :
         std::vector<std::pair<std::vector<std::string>, double>>{{{}, 900.0}, {{"--height", "600"}, 600.0}}) {
        ASSERT_NO_FATAL_FAILURE(import_and_load(model, options));
        double tallest = 0.0;
        for (int f = 1; f <= 29; ++f) {
            tallest = std::max(tallest, figure_extent(character_scene.get(), f).size().z);
        }
        EXPECT_NEAR(tallest, height, 0.01);
        character_scene.reset();
    }
}

// The files' limits are met: names cut to 31 characters and made unique,
// an object above 32767 faces split, degenerate faces dropped.
TEST_F(Import, NamesSplitsAndDegenerateFacesMeetTheFilesLimits) {
    // Two names alike in their first 31 characters, one with a double
    // quote, one cut inside a two-byte character.
    const std::string long_name = "an_object_with_a_rather_long_name_";
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 2 0 0\n";
    obj += "o " + long_name + "1\nf 1 2 3\nf 1 3 4\n";
    obj += "o " + long_name + "2\nf 1 4 2\n";
    obj += "o quote\"d\nf 2 3 4\n";
    obj += "o " + std::string(30, 'x') + "\xC3\xA9tc\nf 1 2 4\n";
    // Degenerate: a corner twice, three corners on a line.
    obj += "o flat\nf 1 2 3\nf 1 1 3\nf 1 2 5\n";
    ASSERT_NO_FATAL_FAILURE(import_and_load(write_model("names.obj", obj)));
    std::vector<std::string> names;
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
        names.push_back(o->name);
    }
    const std::vector<std::string> expected{long_name.substr(0, 31), long_name.substr(0, 29) + "~2", "quote_d",
                                            std::string(30, 'x'), "flat"};
    EXPECT_EQ(names, expected);
    const MeshObject* flat = object_named(character_scene.get(), "flat");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->face_count(), 1);
    character_scene.reset();

    // 40000 faces in one mesh, every face kept: two objects.
    std::ostringstream grid;
    const int n = 100;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= 2 * n; ++j) {
            grid << "v " << j << " " << i << " " << ((i * 7 + j * 3) % 5) * 0.1 << "\n";
        }
    }
    grid << "o sheet\n";
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < 2 * n; ++j) {
            const int a = i * (2 * n + 1) + j + 1, b = a + 1, c = a + 2 * n + 1, d = c + 1;
            grid << "f " << a << " " << b << " " << d << "\nf " << a << " " << d << " " << c << "\n";
        }
    }
    ASSERT_NO_FATAL_FAILURE(import_and_load(write_model("sheet.obj", grid.str()), {"--faces", "0"}));
    int objects = 0, faces = 0;
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get(), ++objects) {
        EXPECT_LE(o->face_count(), 32767);
        EXPECT_LE(o->vertex_count(), 32767);
        faces += o->face_count();
    }
    EXPECT_EQ(objects, 2);
    EXPECT_EQ(faces, 2 * n * 2 * n);
    EXPECT_TRUE(object_named(character_scene.get(), "sheet"));
    EXPECT_TRUE(object_named(character_scene.get(), "sheet~2"));
}

// An uncompressed 24-bit TGA of width x height, a colour per quadrant.
std::vector<uint8_t> quadrant_tga(int width, int height, const uint8_t colours[4][3]) {
    return test::tga_image(width, height, [&](int x, int y) {
        const uint8_t* c = colours[(y >= height / 2) * 2 + (x >= width / 2)];
        return test::Rgb{c[0], c[1], c[2]};
    });
}

// --picture: any image, scaled to 320 x 200 and reduced to 256 colours.
TEST_F(Import, PictureIsScaledAndQuantised) {
    const uint8_t colours[4][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 200, 60}};
    const auto image = scratch.path / "title.tga";
    test::write_file(image, quadrant_tga(640, 400, colours));
    ASSERT_NO_FATAL_FAILURE(import_and_load(write_model("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), {"--picture", image.string()}));
    const auto bytes = test::read_file(out / "title2.pcx");
    std::optional<PcxPicture> picture;
    ASSERT_FALSE(parse_pcx_picture(bytes, "title2.pcx", picture));
    ASSERT_TRUE(picture);
    std::vector<uint8_t> pixels;
    decode_pcx_pixels(*picture, pixels);
    const uint8_t* palette = bytes.data() + bytes.size() - 768;
    // The middle of each quadrant shows its colour on average (dithered
    // where the palette lacks it), to the palette's 6 bits.
    const int centres[4][2] = {{80, 50}, {240, 50}, {80, 150}, {240, 150}};
    for (int q = 0; q < 4; ++q) {
        double mean[3] = {0, 0, 0};
        for (int y = centres[q][1] - 10; y < centres[q][1] + 10; ++y) {
            for (int x = centres[q][0] - 10; x < centres[q][0] + 10; ++x) {
                const uint8_t index = pixels[static_cast<size_t>(y * 320 + x)];
                for (int c = 0; c < 3; ++c) {
                    mean[c] += palette[3 * index + c] / 400.0;
                }
            }
        }
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(mean[c], colours[q][c], 8) << "quadrant " << q << " component " << c;
        }
    }
}

// ---------------------------------------------------------------------------
// Bad inputs: one line naming the file and the fault, status 1, and the
// folder as it was.

struct BadInput {
    const char* what;
    std::function<std::vector<std::string>(const std::filesystem::path& scratch)> args;  // before DIR's options
    const char* named;  // in the line: the file's name
    const char* fault;  // and a word of the fault
};

const char* const one_frame_obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// A hostile model made in scratch from one of assimp's test models by an
// edit, which says false when it finds nothing to change. The arguments are
// the model and options; none (the test skips) without the test models.
std::vector<std::string> hostile_model(const std::filesystem::path& scratch, const char* model, const char* name,
                                       const std::function<bool(std::string&)>& edit,
                                       std::vector<std::string> options = {}) {
    const auto source = assimp_models() / model;
    if (!std::filesystem::exists(source)) {
        return {};
    }
    std::string text = test::read_text(source);
    EXPECT_TRUE(edit(text)) << source << " is not the file it was";
    test::write_text(scratch / name, text);
    options.insert(options.begin(), (scratch / name).string());
    return options;
}

// The first `from` after the first `after` becomes `to`.
bool replace_after(std::string& text, const std::string& after, const std::string& from, const std::string& to) {
    const size_t start = text.find(after);
    const size_t at = start == std::string::npos ? start : text.find(from, start);
    if (at == std::string::npos) {
        return false;
    }
    text.replace(at, from.size(), to);
    return true;
}

// assimp's JSON form of one triangle hung on the root, with the root's and
// the mesh's members as given, written into dir as name.
std::vector<std::string> assimp_json_model(const std::filesystem::path& dir, const std::string& name,
                                           const std::string& root = R"("meshes":[0])",
                                           const std::string& mesh = R"("vertices":[0,0,0,1,0,0,0,1,0],"faces":[[0,1,2]])") {
    test::write_text(dir / name, R"({"__metadata__":{"format":"assimp2json","version":100},"rootnode":{"name":"root",)"
                                 R"("transformation":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],)" +
                                     root + R"(},"meshes":[{"name":"m",)" + mesh + "}]}");
    return {(dir / name).string()};
}

// Nodes nested n deep below the root, none with a mesh.
std::string nested_nodes(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += R"({"children":[)";
    }
    text += R"({"name":"leaf"})";
    for (int i = 0; i < n; ++i) {
        text += "]}";
    }
    return R"("children":[)" + text + "]";
}

const BadInput bad_inputs[] = {
    {"missing model", [](const auto& s) { return std::vector<std::string>{(s / "none.glb").string()}; },
     "none.glb", "cannot be opened"},
    {"folder as model", [](const auto& s) { return std::vector<std::string>{s.string()}; }, "",
     "cannot be opened: Is a directory"},
    {"not a model",
     [](const auto& s) {
         std::vector<uint8_t> noise(300);
         for (size_t i = 0; i < noise.size(); ++i) {
             noise[i] = static_cast<uint8_t>(i * 151 + 7);
         }
         test::write_file(s / "noise.glb", noise);
         return std::vector<std::string>{(s / "noise.glb").string()};
     },
     "noise.glb", "assimp cannot read it"},
    {"no triangles",
     [](const auto& s) {
         test::write_text(s / "lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\np 1\n");
         return std::vector<std::string>{(s / "lines.obj").string()};
     },
     "lines.obj", "no triangles"},
    {"only degenerate triangles",
     [](const auto& s) {
         test::write_text(s / "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n");
         return std::vector<std::string>{(s / "flat.obj").string()};
     },
     "flat.obj", "degenerate"},
    {"no such clip",
     [](const auto& s) {
         test::write_text(s / "m.obj", one_frame_obj);
         return std::vector<std::string>{(s / "m.obj").string(), "--animation", "walk"};
     },
     "m.obj", "no animation 'walk'"},
    {"missing picture",
     [](const auto& s) {
         test::write_text(s / "m.obj", one_frame_obj);
         return std::vector<std::string>{(s / "m.obj").string(), "--picture", (s / "none.png").string()};
     },
     "none.png", "cannot be opened"},
    {"JSON broken off",
     [](const auto& s) {
         // assimp's \' escape, made ' before parsing, does not move the place.
         test::write_text(s / "cut.json", R"({"__metadata__":{"format":"assimp2json"},"rootnode":{"name":"it\'s"x)");
         return std::vector<std::string>{(s / "cut.json").string()};
     },
     "cut.json: byte 67", "not well-formed JSON"},
    {"JSON lists opened without end",
     [](const auto& s) {
         test::write_text(s / "deep.json", R"({"__metadata__":{"format":"assimp2json"},"rootnode":)" +
                                               std::string(1000000, '['));
         return std::vector<std::string>{(s / "deep.json").string()};
     },
     "deep.json: byte 1000052", "not well-formed JSON"},
    {"JSON nodes nested a hundred thousand deep",
     [](const auto& s) { return assimp_json_model(s, "nested.json", nested_nodes(100000)); }, "nested.json",
     "no triangles"},
    {"JSON corner past the vertices",
     [](const auto& s) {
         return assimp_json_model(s, "corner.json", R"("meshes":[0])", R"("vertices":[0,0,0,1,0,0,0,1,0],"faces":[[0,1,7]])");
     },
     "corner.json: meshes[0].faces[0][2]", "names vertex 7 of a mesh of 3"},
    {"JSON node naming no mesh",
     [](const auto& s) { return assimp_json_model(s, "node.json", R"("meshes":[3])"); },
     "node.json: rootnode", "names mesh 3 of 1"},
    // An index equal to the count is one past the last.
    {"JSON corner just past the vertices",
     [](const auto& s) {
         return assimp_json_model(s, "corner.json", R"("meshes":[0])",
                                  R"("vertices":[0,0,0,1,0,0,0,1,0],"faces":[[0,1,3]])");
     },
     "corner.json: meshes[0].faces[0][2]", "names vertex 3 of a mesh of 3"},
    {"JSON node naming the mesh just past the last",
     [](const auto& s) { return assimp_json_model(s, "node.json", R"("meshes":[1])"); },
     "node.json: rootnode", "names mesh 1 of 1"},
    {"JSON bone weighing the vertex just past the last",
     [](const auto& s) {
         return assimp_json_model(s, "bone.json", R"("meshes":[0])",
                                  R"("vertices":[0,0,0,1,0,0,0,1,0],"faces":[[0,1,2]],"bones":[{"name":"r",)"
                                  R"("offsetmatrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"weights":[[3,1]]}])");
     },
     "bone.json: meshes[0].bones[0].weights[0][0]", "names vertex 3 of a mesh of 3"},
    {"JSON vertices not a list",
     [](const auto& s) {
         return assimp_json_model(s, "list.json", R"("meshes":[0])", R"("vertices":5,"faces":[])");
     },
     "list.json: meshes[0].vertices", "is not a list"},
    {"JSON transformation short",
     [](const auto& s) {
         test::write_text(s / "short.json", R"({"__metadata__":{"format":"assimp2json"},"rootnode":{"name":"r",)"
                                            R"("transformation":[1,0,0]}})");
         return std::vector<std::string>{(s / "short.json").string()};
     },
     "short.json: rootnode.transformation", "is not a list of 16 numbers"},
    {"JSON vertex not a number",
     [](const auto& s) {
         return assimp_json_model(s, "nan.json", R"("meshes":[0])", R"("vertices":["NaN",0,0,1,0,0,0,1,0],"faces":[[0,1,2]])");
     },
     "nan.json", "not finite"},
    {"picture not an image",
     [](const auto& s) {
         test::write_text(s / "m.obj", one_frame_obj);
         test::write_text(s / "title.png", "not a picture at all");
         return std::vector<std::string>{(s / "m.obj").string(), "--picture", (s / "title.png").string()};
     },
     "title.png", "cannot be read as an image"},
    // Models that crash, hang or exhaust assimp 5.2's readers: the reader's
    // process ends, and the tool says how in one line.
    {"glTF skin without inverse bind matrices",
     [](const auto& s) {
         return hostile_model(s, "glTF2/simple_skin/simple_skin.gltf", "skin.gltf", [](std::string& text) {
             return replace_after(text, "", "\"inverseBindMatrices\"", "\"inverseBindMatrixes\"");
         });
     },
     "skin.gltf", "the model reader crashed (segmentation fault)"},
    {"x face index beyond int",
     [](const auto& s) {
         return hostile_model(s, "X/test.x", "index.x", [](std::string& text) {
             return replace_after(text, "MeshNormals", "3;0,3,1;,", "3;0,2147483648,1;,");
         });
     },
     "index.x", "the model reader crashed (segmentation fault)"},
    {"ply cut after its third vertex",
     [](const auto& s) {
         return hostile_model(s, "PLY/cube.ply", "cut.ply", [](std::string& text) {
             size_t at = text.find("end_header\n");
             for (int line = 0; line < 4 && at != std::string::npos; ++line) {
                 at = text.find('\n', at + 1);
             }
             if (at == std::string::npos) {
                 return false;
             }
             text.resize(at + 1);
             return true;
         });
     },
     "cut.ply", "the model reader crashed (aborted)"},
    {"ply header without its end",
     [](const auto& s) {
         test::write_text(s / "endless.ply", "ply\nformat ascii 1.0\n");
         return std::vector<std::string>{(s / "endless.ply").string(), "--reader-seconds", "2"};
     },
     "endless.ply", "the model reader took longer than 2 s"},
    {"collada index of 1e308",
     [](const auto& s) {
         return hostile_model(
             s, "Collada/cube_triangulate.dae", "huge.dae",
             [](std::string& text) { return replace_after(text, "", "<p>0 ", "<p>1e308 "); }, {"--reader-memory", "256M"});
     },
     "huge.dae", "the model reader needed more than 256 MiB"},
    {"opengex empty camera",
     [](const auto& s) {
         return hostile_model(s, "OpenGEX/empty_camera.ogex", "camera.ogex", [](std::string& text) {
             return text.find("CameraObject {}") != std::string::npos;
         });
     },
     "camera.ogex", "assimp cannot read it"},
    {"time beyond the clip",
     [](const auto& s) {
         test::write_text(s / "spin.dae",
                          collada({ball("ball")}, {{"spinner", "<rotate sid=\"spin\">0 1 0 0</rotate>", "ball"}},
                                  {{"spinner/spin.ANGLE", {0, 2, 4}, {{0}, {180}, {360}}}}));
         return std::vector<std::string>{(s / "spin.dae").string(), "--time", "3:5"};
     },
     "spin.dae", "--time 3:5 reaches beyond the end of clip 0 'animation' at 4.000 s"},
    {"time of a still model",
     [](const auto& s) {
         test::write_text(s / "m.obj", one_frame_obj);
         return std::vector<std::string>{(s / "m.obj").string(), "--time", "0:1"};
     },
     "m.obj", "has no animation for --time to take part of"},
    {"skin not an image",
     [](const auto& s) {
         test::write_text(s / "m.obj", one_frame_obj);
         test::write_text(s / "skin.png", "not a picture at all");
         return std::vector<std::string>{(s / "m.obj").string(), "--skin", (s / "skin.png").string()};
     },
     "skin.png", "cannot be read as an image"},
    {"background not an image",
     [](const auto& s) {
         test::write_text(s / "m.obj", one_frame_obj);
         test::write_text(s / "sky.jpg", "");
         return std::vector<std::string>{(s / "m.obj").string(), "--background", (s / "sky.jpg").string()};
     },
     "sky.jpg", "cannot be read as an image"},
    {"missing skin beside a background",
     [](const auto& s) {
         test::write_text(s / "m.obj", one_frame_obj);
         return std::vector<std::string>{(s / "m.obj").string(), "--background", (s / "m.obj").string(), "--skin",
                                         (s / "none.png").string()};
     },
     "none.png", "cannot be opened"},
    {"picture cut after its first word",
     [](const auto& s) {
         test::write_text(s / "m.obj", one_frame_obj);
         test::write_text(s / "cut.ppm", "P6\n");
         return std::vector<std::string>{(s / "m.obj").string(), "--picture", (s / "cut.ppm").string()};
     },
     "cut.ppm", "cannot be read as an image"},
};

class BadImport : public testing::TestWithParam<BadInput> {};

TEST_P(BadImport, OneLineStatusOneAndTheFolderUntouched) {
    const BadInput& bad = GetParam();
    test::TempDir scratch;
    const auto inputs = scratch.path / "in";
    std::filesystem::create_directories(inputs);
    std::vector<std::string> args = bad.args(inputs);
    if (args.empty()) {
        GTEST_SKIP() << "no assimp test models in " << assimp_models();
    }

    // A folder with a character already in it, and one not there yet.
    const auto existing = scratch.path / "existing";
    ASSERT_EQ(test::run_tool({"demo", existing.string()}), 0);
    std::map<std::string, std::vector<uint8_t>> before;
    for (const auto& entry : std::filesystem::directory_iterator(existing)) {
        before[entry.path().filename().string()] = test::read_file(entry.path());
    }
    const auto fresh = scratch.path / "fresh";
    for (const auto& dir : {existing, fresh}) {
        SCOPED_TRACE(dir.filename().string());
        std::vector<std::string> run_args{args.front(), dir.string()};
        run_args.insert(run_args.end(), args.begin() + 1, args.end());
        const ImportRun run = import(run_args);
        EXPECT_EQ(run.status, 1);
        const auto lines = lines_of(run.errors);
        ASSERT_EQ(lines.size(), 1u) << run.errors;
        EXPECT_NE(lines[0].find(bad.named), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(bad.fault), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    std::map<std::string, std::vector<uint8_t>> after;
    for (const auto& entry : std::filesystem::directory_iterator(existing)) {
        after[entry.path().filename().string()] = test::read_file(entry.path());
    }
    EXPECT_TRUE(before == after);
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadImport, testing::ValuesIn(bad_inputs), [](const auto& info) {
    std::string name = info.param.what;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

TEST(ImportUsage, ArgumentsItCannotTakeExitTwo) {
    const std::vector<std::vector<std::string>> cases{
        {},
        {"model.obj"},
        {"model.obj", "dir", "extra"},
        {"model.obj", "dir", "--height"},
        {"model.obj", "dir", "--height", "tall"},
        {"model.obj", "dir", "--height", "0"},
        {"model.obj", "dir", "--animation"},
        {"model.obj", "dir", "--picture"},
        {"model.obj", "dir", "--loop"},
        {"model.obj", "dir", "--reader-seconds", "0"},
        {"model.obj", "dir", "--reader-seconds", "1.5"},
        {"model.obj", "dir", "--reader-seconds", "86401"},
        {"model.obj", "dir", "--reader-memory", "32M"},
        {"model.obj", "dir", "--reader-memory", "lots"},
        {"model.obj", "dir", "--reader-memory", "4X"},
        {"model.obj", "dir", "--time", "2:1"},
        {"model.obj", "dir", "--time", "1"},
        {"model.obj", "dir", "--time", "-1:2"},
        {"model.obj", "dir", "--time", "a:b"},
        {"model.obj", "dir", "--time", "1:inf"},
        {"model.obj", "dir", "--faces", "3"},
        {"model.obj", "dir", "--faces", "-1"},
        {"model.obj", "dir", "--faces", "many"},
        {"model.obj", "dir", "--faces", "10000001"},
        {"model.obj", "dir", "--up", "w"},
        {"model.obj", "dir", "--up", "+w"},
        {"model.obj", "dir", "--up", "xy"},
        {"model.obj", "dir", "--up"},
        {"model.obj", "dir", "--turn", "left"},
        {"model.obj", "dir", "--turn", "1e9"},
        {"model.obj", "dir", "--picture", "p.png", "--skin", "s.png"},
        {"model.obj", "dir", "--picture", "p.png", "--background", "b.png"},
    };
    for (const auto& args : cases) {
        const ImportRun run = import(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_NE(run.errors.find("try 'mode13-tool import --help'"), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
}

}  // namespace
}  // namespace mode13
