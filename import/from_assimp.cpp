#include "import/from_assimp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/DefaultIOStream.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mode13::import {

// The header's extern declaration gives this constant external linkage; without that include it
// would be local to this file. No step here bakes node transforms into the vertices, so points
// must still be placed through the node matrices.
const unsigned assimp_read_steps =
    aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType | aiProcess_ValidateDataStructure;

namespace {

// The end of the UTF-8 character that holds byte at (or text's size).
size_t character_end(const std::string& text, size_t at) {
    while (at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) {
        ++at;
    }
    return at;
}

// The start of the UTF-8 character that holds byte at.
size_t character_start(const std::string& text, size_t at) {
    while (at > 0 && at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) {
        --at;
    }
    return at;
}

}  // namespace

std::string screen_line(const std::string& message) {
    constexpr size_t longest_quote = 24;  // of a quoted piece of the model
    constexpr size_t longest_line = 160;
    constexpr size_t kept_head = 80;  // where assimp says the place: "Line 2: ..."
    // One line, and each quoted piece of the model cut to its start.
    std::string text;
    bool quoted = false;
    size_t quote_start = 0;
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '"') {
            quoted = !quoted;
            quote_start = text.size() + 1;
        } else if (quoted && text.size() - quote_start >= longest_quote &&
                   (static_cast<uint8_t>(c) & 0xC0) != 0x80) {
            const size_t close = message.find('"', i);
            text += "...";
            i = (close == std::string::npos ? message.size() : close) - 1;
            continue;
        }
        text.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    if (text.size() <= longest_line) {
        return text;
    }
    // Still too long: its start (the place) and its end (what is wrong).
    const size_t head = character_start(text, kept_head);
    const size_t tail = character_end(text, text.size() - (longest_line - kept_head - 5));
    return text.substr(0, head) + " ... " + text.substr(tail);
}

namespace {

// A node's or bone's 4 x 4 matrix, as assimp holds it, as an affine map.
Affine to_affine(const aiMatrix4x4& m) {
    Affine a;
    // assimp's letters are rows and its digits columns, so a4, b4 and c4, the translation, land in
    // m[0][3], m[1][3] and m[2][3]. The fourth row is dropped, which loses nothing as long as it
    // is 0 0 0 1.
    const float rows[3][4] = {{m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            a.m[i][j] = rows[i][j];
        }
    }
    return a;
}

Point to_point(const aiVector3D& v) { return {v.x, v.y, v.z}; }

// The nodes depth first, children in their order; an explicit stack, so
// that a deep hierarchy cannot exhaust the call stack.
void add_nodes(const aiNode* root, Model& model) {
    struct Pending {
        const aiNode* node;
        int parent;
    };
    // A node is numbered when it is popped, after its parent, so parent is -1 for the root and
    // otherwise smaller than the node's own index.
    std::vector<Pending> stack{{root, -1}};
    while (!stack.empty()) {
        // A copy, not a reference: the pop and the later pushes would leave a reference into the
        // stack dangling.
        const Pending at = stack.back();
        stack.pop_back();
        const int index = static_cast<int>(model.nodes.size());
        ModelNode node;
        node.name = at.node->mName.C_Str();
        node.parent = at.parent;
        node.local = to_affine(at.node->mTransformation);
        if (at.node->mMeshes) {
            node.meshes.assign(at.node->mMeshes, at.node->mMeshes + at.node->mNumMeshes);
        }
        model.nodes.push_back(std::move(node));
        // Children pushed last first, so that they are taken in their order.
        for (unsigned i = at.node->mNumChildren; i-- > 0;) {
            if (at.node->mChildren[i]) {
                // With children A and B, B is pushed first and A is popped first, so A's whole
                // subtree is numbered before B.
                stack.push_back({at.node->mChildren[i], index});
            }
        }
    }
}

std::string material_name(const aiScene& scene, unsigned index) {
    aiString name;
    // An index out of range, a null material and a material without a name all give the empty
    // string, so callers cannot tell them apart.
    if (index < scene.mNumMaterials && scene.mMaterials[index] &&
        scene.mMaterials[index]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) {
        return name.C_Str();
    }
    return "";
}

ModelMesh mesh_record(const aiScene& scene, const aiMesh& mesh) {
    ModelMesh out;
    out.name = mesh.mName.C_Str();
    out.material = material_name(scene, mesh.mMaterialIndex);
    // Without points there is nothing that faces or weights could refer to, so such a mesh keeps
    // just its name and material.
    if (!mesh.mVertices) {
        return out;
    }
    out.points.reserve(mesh.mNumVertices);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        out.points.push_back(to_point(mesh.mVertices[v]));
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // Faces of one or two corners, the points and lines that triangulation leaves alone, are
        // passed over here.
        if (face.mNumIndices == 3 && face.mIndices) {
            out.triangles.push_back({face.mIndices[0], face.mIndices[1], face.mIndices[2]});
        }
    }
    for (unsigned b = 0; mesh.mBones && b < mesh.mNumBones; ++b) {
        const aiBone* bone = mesh.mBones[b];
        if (!bone) {
            continue;
        }
        ModelBone record;
        record.name = bone->mName.C_Str();
        // The offset matrix takes points from the mesh's space into the bone's space in the bind
        // pose.
        record.offset = to_affine(bone->mOffsetMatrix);
        for (unsigned w = 0; bone->mWeights && w < bone->mNumWeights; ++w) {
            record.weights.push_back({bone->mWeights[w].mVertexId, bone->mWeights[w].mWeight});
        }
        out.bones.push_back(std::move(record));
    }
    return out;
}

template <typename Key, typename Out, typename Convert>
std::vector<Out> keys_of(const Key* keys, unsigned count, Convert convert) {
    // Out must be buildable from a time and a converted value in that order. Times stay in
    // assimp's ticks, and a null key array gives an empty list.
    std::vector<Out> out;
    for (unsigned k = 0; keys && k < count; ++k) {
        out.push_back({keys[k].mTime, convert(keys[k].mValue)});
    }
    return out;
}

ModelClip clip_record(const aiAnimation& animation) {
    ModelClip clip;
    clip.name = animation.mName.C_Str();
    clip.duration = animation.mDuration;
    // assimp gives 0 here when the file names no rate; the value is passed on as it is, so whoever
    // turns ticks into seconds must allow for it.
    clip.ticks_per_second = animation.mTicksPerSecond;
    for (unsigned c = 0; animation.mChannels && c < animation.mNumChannels; ++c) {
        const aiNodeAnim* channel = animation.mChannels[c];
        if (!channel) {
            continue;
        }
        NodeChannel record;
        record.node = channel->mNodeName.C_Str();
        record.positions = keys_of<aiVectorKey, PointKey>(channel->mPositionKeys, channel->mNumPositionKeys, to_point);
        record.scales = keys_of<aiVectorKey, PointKey>(channel->mScalingKeys, channel->mNumScalingKeys, to_point);
        // Quaternion takes w first. The fields are copied by name, so the memory order of
        // aiQuaternion does not matter.
        record.rotations = keys_of<aiQuatKey, RotationKey>(
            channel->mRotationKeys, channel->mNumRotationKeys,
            [](const aiQuaternion& q) { return Quaternion{q.w, q.x, q.y, q.z}; });
        clip.channels.push_back(std::move(record));
    }
    return clip;
}

// What the file says of its axes, as assimp passes it on.
FileAxes file_axes(const aiScene& scene) {
    FileAxes axes;
    const aiMetadata* meta = scene.mMetaData;
    if (!meta) {
        return axes;
    }
    const auto read = [&](const char* axis_key, const char* sign_key, SignedAxis& out) {
        int32_t value = 0;
        // Get fails when the key is absent or holds another type, and the axis then keeps its
        // default. The sign is looked up just for a valid axis: axis 1 with sign -1 means -y, and
        // a sign of 0 counts as positive.
        if (meta->Get(axis_key, value) && value >= 0 && value <= 2) {
            out.axis = value;
            if (meta->Get(sign_key, value)) {
                out.sign = value < 0 ? -1 : 1;
            }
        }
    };
    read("UpAxis", "UpAxisSign", axes.up);
    read("FrontAxis", "FrontAxisSign", axes.front);
    read("CoordAxis", "CoordAxisSign", axes.coord);
    return axes;
}

VertexAnimation vertex_animation(const aiScene& scene) {
    VertexAnimation held;
    // The target count is the largest of a single mesh, not a sum: meshes with 3 and 5 targets
    // give 5. The key count below is likewise that of the longest channel, while channels are
    // added up over the animations.
    for (unsigned m = 0; scene.mMeshes && m < scene.mNumMeshes; ++m) {
        if (scene.mMeshes[m]) {
            held.morph_targets = std::max<size_t>(held.morph_targets, scene.mMeshes[m]->mNumAnimMeshes);
        }
    }
    for (unsigned a = 0; scene.mAnimations && a < scene.mNumAnimations; ++a) {
        const aiAnimation* animation = scene.mAnimations[a];
        if (!animation) {
            continue;
        }
        held.channels += animation->mNumMeshChannels + animation->mNumMorphMeshChannels;
        for (unsigned c = 0; animation->mMeshChannels && c < animation->mNumMeshChannels; ++c) {
            if (animation->mMeshChannels[c]) {
                held.keys = std::max<size_t>(held.keys, animation->mMeshChannels[c]->mNumKeys);
            }
        }
        for (unsigned c = 0; animation->mMorphMeshChannels && c < animation->mNumMorphMeshChannels; ++c) {
            if (animation->mMorphMeshChannels[c]) {
                held.keys = std::max<size_t>(held.keys, animation->mMorphMeshChannels[c]->mNumKeys);
            }
        }
    }
    return held;
}

// A file assimp reads, opened by the file system below.
struct OpenedStream : Assimp::DefaultIOStream {
    OpenedStream(FILE* file, const std::string& name) : Assimp::DefaultIOStream(file, name) {}
};

// assimp's own file access but for one thing: every file it opens to read
// (the model, and the companion files a model names: materials, textures,
// other parts) must be a regular file. The open does not wait, so a FIFO
// with no writer cannot hold the reader until its time runs out, and what
// was opened is what is looked at. The first file refused is kept to be
// named in the fault.
struct RegularFilesOnly : Assimp::DefaultIOSystem {
    std::string refused;

    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (std::strpbrk(mode, "wa+")) {
            return Assimp::DefaultIOSystem::Open(file, mode);
        }
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENXIO) {
                refuse(file);  // a socket
            }
            return nullptr;
        }
        struct stat info {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
                refuse(file);
            }
            ::close(fd);
            return nullptr;
        }
        FILE* stream = ::fdopen(fd, "rb");
        if (!stream) {
            ::close(fd);
            return nullptr;
        }
        return new OpenedStream(stream, file);
    }

    // assimp's own test opens the file, which waits at a FIFO.
    bool Exists(const char* file) const override {
        struct stat info {};
        return ::stat(file, &info) == 0;
    }

    void refuse(const char* file) {
        if (refused.empty()) {
            refused = file;
        }
    }
};

// Every image that a material names, of every kind of map, each once.
std::vector<std::string> model_textures(const aiScene& scene) {
    std::vector<std::string> names;
    for (unsigned m = 0; scene.mMaterials && m < scene.mNumMaterials; ++m) {
        const aiMaterial* material = scene.mMaterials[m];
        for (int type = aiTextureType_NONE; material && type <= AI_TEXTURE_TYPE_MAX; ++type) {
            const auto kind = static_cast<aiTextureType>(type);
            for (unsigned t = 0; t < material->GetTextureCount(kind); ++t) {
                aiString path;
                if (material->GetTexture(kind, t, &path) == AI_SUCCESS && path.length > 0 &&
                    std::find(names.begin(), names.end(), path.C_Str()) == names.end()) {
                    names.push_back(path.C_Str());
                }
            }
        }
    }
    return names;
}

}  // namespace

std::optional<Fault> read_with_assimp(const std::filesystem::path& path, const std::string& label, Model& model) {
    return read_with_assimp(path.string(), nullptr, label, model);
}

std::optional<Fault> read_with_assimp(const std::string& path, std::unique_ptr<Assimp::IOSystem> files,
                                      const std::string& label, Model& model) {
    model = Model{};
    Assimp::Importer importer;
    // The file system's own files unless others are given: each that is
    // opened must be a regular file.
    RegularFilesOnly* own_files = nullptr;
    if (!files) {
        auto regular = std::make_unique<RegularFilesOnly>();
        own_files = regular.get();
        files = std::move(regular);
    }
    importer.SetIOHandler(files.release());  // the importer owns it from here
    const aiScene* scene = importer.ReadFile(path, assimp_read_steps);
    // A model read without a companion file it names would not be the model
    // the user has.
    if (own_files && !own_files->refused.empty()) {
        return Fault{own_files->refused, "", "is not a regular file"};
    }
    if (!scene) {
        return Fault{label, "", "assimp cannot read it: " + screen_line(importer.GetErrorString())};
    }
    if (!scene->mRootNode) {
        return Fault{label, "", "has no node hierarchy"};
    }
    add_nodes(scene->mRootNode, model);
    for (unsigned m = 0; scene->mMeshes && m < scene->mNumMeshes; ++m) {
        model.meshes.push_back(scene->mMeshes[m] ? mesh_record(*scene, *scene->mMeshes[m]) : ModelMesh{});
    }
    for (unsigned a = 0; scene->mAnimations && a < scene->mNumAnimations; ++a) {
        model.clips.push_back(scene->mAnimations[a] ? clip_record(*scene->mAnimations[a]) : ModelClip{});
    }
    model.axes = file_axes(*scene);
    model.vertex_animation = vertex_animation(*scene);
    model.textures = model_textures(*scene);
    return std::nullopt;
}

}  // namespace mode13::import
