#include "import/motion.h"

#include <assimp/scene.h>

#include <algorithm>
#include <charconv>

namespace mode13::import {

Affine to_affine(const aiMatrix4x4& m) {
    Affine a;
    const float rows[3][4] = {{m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            a.m[i][j] = rows[i][j];
        }
    }
    return a;
}

namespace {

void add_node(NodeTable& table, const aiNode* node, int parent, int depth) {
    // An explicit stack: a deep hierarchy cannot exhaust the call stack.
    struct Pending {
        const aiNode* node;
        int parent, depth;
    };
    std::vector<Pending> stack{{node, parent, depth}};
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        const int index = static_cast<int>(table.nodes.size());
        table.nodes.push_back(at.node);
        table.parent.push_back(at.parent);
        table.depth.push_back(at.depth);
        table.local.push_back(to_affine(at.node->mTransformation));
        table.by_name.try_emplace(at.node->mName.C_Str(), index);
        // Children pushed last first, so that they are taken in their order.
        for (unsigned i = at.node->mNumChildren; i-- > 0;) {
            if (at.node->mChildren[i]) {
                stack.push_back({at.node->mChildren[i], index, at.depth + 1});
            }
        }
    }
}

// The keys' value at time t: the pair around t interpolated by interpolate,
// the first key before it, the last after it.
template <typename Key, typename Value, typename Interpolate>
Value key_value(const Key* keys, unsigned count, double t, Value fallback, Interpolate interpolate) {
    if (count == 0) {
        return fallback;
    }
    const Key* end = keys + count;
    const Key* after = std::upper_bound(keys, end, t, [](double time, const Key& key) { return time < key.mTime; });
    if (after == keys) {
        return Value(keys[0].mValue);
    }
    if (after == end) {
        return Value(end[-1].mValue);
    }
    const Key& a = after[-1];
    const Key& b = *after;
    const double span = b.mTime - a.mTime;
    const double f = span > 0.0 ? (t - a.mTime) / span : 0.0;
    return interpolate(Value(a.mValue), Value(b.mValue), f);
}

aiVector3t<double> widened(const aiVector3D& v) { return {v.x, v.y, v.z}; }

struct VectorD {
    aiVector3t<double> v;
    explicit VectorD(const aiVector3D& f) : v(widened(f)) {}
    explicit VectorD(const aiVector3t<double>& d) : v(d) {}
};

struct QuaternionD {
    aiQuaterniont<double> q;
    explicit QuaternionD(const aiQuaternion& f) : q(f.w, f.x, f.y, f.z) {}
    explicit QuaternionD(const aiQuaterniont<double>& d) : q(d) {}
};

// Translation, then rotation, then scaling, as assimp composes a channel.
Affine channel_transform(const aiNodeAnim& channel, double t, const Affine& own) {
    // The node's own transform stands in for a kind of key the channel lacks.
    aiMatrix4x4t<double> own_matrix(own.m[0][0], own.m[0][1], own.m[0][2], own.m[0][3], own.m[1][0], own.m[1][1],
                                    own.m[1][2], own.m[1][3], own.m[2][0], own.m[2][1], own.m[2][2], own.m[2][3],
                                    0.0, 0.0, 0.0, 1.0);
    aiVector3t<double> own_scale, own_position;
    aiQuaterniont<double> own_rotation;
    own_matrix.Decompose(own_scale, own_rotation, own_position);

    const auto lerp = [](const VectorD& a, const VectorD& b, double f) {
        return VectorD(a.v + (b.v - a.v) * f);
    };
    const auto slerp = [](const QuaternionD& a, const QuaternionD& b, double f) {
        aiQuaterniont<double> out;
        aiQuaterniont<double>::Interpolate(out, a.q, b.q, f);
        return QuaternionD(out);
    };
    const aiVector3t<double> position =
        key_value(channel.mPositionKeys, channel.mNumPositionKeys, t, VectorD(own_position), lerp).v;
    const aiVector3t<double> scale =
        key_value(channel.mScalingKeys, channel.mNumScalingKeys, t, VectorD(own_scale), lerp).v;
    aiQuaterniont<double> rotation =
        key_value(channel.mRotationKeys, channel.mNumRotationKeys, t, QuaternionD(own_rotation), slerp).q;
    const double norm = std::sqrt(rotation.w * rotation.w + rotation.x * rotation.x + rotation.y * rotation.y +
                                  rotation.z * rotation.z);
    rotation = norm > 0.0 && std::isfinite(norm)
                   ? aiQuaterniont<double>(rotation.w / norm, rotation.x / norm, rotation.y / norm, rotation.z / norm)
                   : aiQuaterniont<double>();
    const aiMatrix3x3t<double> r = rotation.GetMatrix();
    const double rows[3][3] = {{r.a1, r.a2, r.a3}, {r.b1, r.b2, r.b3}, {r.c1, r.c2, r.c3}};
    const double s[3] = {scale.x, scale.y, scale.z};
    const double p[3] = {position.x, position.y, position.z};
    Affine a;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            a.m[i][j] = rows[i][j] * s[j];
        }
        a.m[i][3] = p[i];
    }
    return a;
}

bool position_changes(const aiNodeAnim& channel) {
    for (unsigned i = 1; i < channel.mNumPositionKeys; ++i) {
        if (!(channel.mPositionKeys[i].mValue == channel.mPositionKeys[0].mValue)) {
            return true;
        }
    }
    return false;
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

NodeTable build_node_table(const aiScene& scene) {
    NodeTable table;
    if (scene.mRootNode) {
        add_node(table, scene.mRootNode, -1, 0);
    }
    return table;
}

std::vector<Affine> global_transforms(const NodeTable& table, const std::vector<Affine>& local) {
    std::vector<Affine> global(local.size());
    for (size_t i = 0; i < local.size(); ++i) {
        const int parent = table.parent[i];
        global[i] = parent < 0 ? local[i] : global[static_cast<size_t>(parent)] * local[i];
    }
    return global;
}

std::optional<Fault> choose_clip(const aiScene& scene, const NodeTable& table,
                                     const std::optional<std::string>& wanted, const std::string& label,
                                     Clip& clip) {
    clip = Clip{};
    clip.channel.assign(table.nodes.size(), nullptr);
    const unsigned count = scene.mAnimations ? scene.mNumAnimations : 0;
    int index = count > 0 ? 0 : -1;
    if (wanted) {
        index = -1;
        for (unsigned i = 0; i < count; ++i) {
            if (scene.mAnimations[i] && *wanted == scene.mAnimations[i]->mName.C_Str()) {
                index = static_cast<int>(i);
                break;
            }
        }
        unsigned number = 0;
        const char* text = wanted->data();
        const auto [end, error] = std::from_chars(text, text + wanted->size(), number);
        if (index < 0 && error == std::errc{} && end == text + wanted->size() && number < count) {
            index = static_cast<int>(number);
        }
        if (index < 0) {
            std::string known;
            for (unsigned i = 0; i < count && i < 8; ++i) {
                known += (i ? ", " : "") + std::to_string(i) + " " +
                         quoted(scene.mAnimations[i] ? scene.mAnimations[i]->mName.C_Str() : "");
            }
            if (count > 8) {
                known += ", ...";
            }
            return Fault{label, "",
                             count == 0 ? "has no animation " + quoted(*wanted) + "; it has no clips"
                                        : "has no animation " + quoted(*wanted) + "; its " +
                                              std::to_string(count) + " clip" + (count == 1 ? "" : "s") +
                                              ": " + known};
        }
    }
    if (index < 0 || !scene.mAnimations[index]) {
        return std::nullopt;
    }
    const aiAnimation& animation = *scene.mAnimations[index];
    clip.animation = &animation;
    clip.index = index;
    double first_key = animation.mDuration, last_key = 0.0;
    bool any_key = false;
    for (unsigned c = 0; c < animation.mNumChannels; ++c) {
        const aiNodeAnim* channel = animation.mChannels[c];
        if (!channel) {
            continue;
        }
        const auto node = table.by_name.find(channel->mNodeName.C_Str());
        if (node == table.by_name.end()) {
            continue;
        }
        clip.channel[static_cast<size_t>(node->second)] = channel;
        const auto span = [&](const auto* keys, unsigned n) {
            if (n > 0) {
                first_key = any_key ? std::min(first_key, keys[0].mTime) : keys[0].mTime;
                last_key = any_key ? std::max(last_key, keys[n - 1].mTime) : keys[n - 1].mTime;
                any_key = true;
            }
        };
        span(channel->mPositionKeys, channel->mNumPositionKeys);
        span(channel->mRotationKeys, channel->mNumRotationKeys);
        span(channel->mScalingKeys, channel->mNumScalingKeys);
    }
    // The clip runs from its first key (0 for most files) to its duration,
    // or to its last key when the duration says less.
    clip.begin = any_key ? std::max(0.0, first_key) : 0.0;
    clip.end = animation.mDuration > clip.begin ? animation.mDuration : std::max(clip.begin, last_key);
    if (!std::isfinite(clip.begin) || !std::isfinite(clip.end)) {
        clip.begin = clip.end = 0.0;
    }
    return std::nullopt;
}

double frame_time(const Clip& clip, int frame) {
    return clip.begin + (clip.end - clip.begin) * (frame - 1) / last_frame;
}

std::vector<Affine> local_transforms_at(const NodeTable& table, const Clip& clip, double t) {
    std::vector<Affine> local = table.local;
    for (size_t i = 0; i < local.size(); ++i) {
        if (i < clip.channel.size() && clip.channel[i]) {
            local[i] = channel_transform(*clip.channel[i], t, table.local[i]);
        }
    }
    return local;
}

int travelling_root(const NodeTable& table, const Clip& clip, const std::vector<int>& drivers) {
    std::vector<uint8_t> carries(table.nodes.size(), 0);
    for (int driver : drivers) {
        for (int n = driver; n >= 0 && !carries[static_cast<size_t>(n)]; n = table.parent[static_cast<size_t>(n)]) {
            carries[static_cast<size_t>(n)] = 1;
        }
    }
    int root = -1;
    for (size_t i = 0; i < table.nodes.size(); ++i) {
        const aiNodeAnim* channel = i < clip.channel.size() ? clip.channel[i] : nullptr;
        if (carries[i] && channel && position_changes(*channel) &&
            (root < 0 || table.depth[i] < table.depth[static_cast<size_t>(root)])) {
            root = static_cast<int>(i);
        }
    }
    return root;
}

}  // namespace mode13::import
