/*
 * Works out how a model's nodes stand at a moment of one of its clips. build_node_table lays the
 * nodes out in parallel lists, choose_clip ties a clip's channels to them and sets the range of
 * ticks, and narrow_clip may then cut that range. frame_time turns a frame into a tick,
 * local_transforms_at samples the channels there, and global_transforms carries the result down
 * from parent to child. A Clip points into the Model it was chosen from, so the model must outlive
 * it and its clips must stay in place.
 */
#include "import/motion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace mode13::import {

namespace {

// The keys' value at time t: the pair around t interpolated by interpolate,
// the first key before it, the last after it.
template <typename Key, typename Value, typename Interpolate>
Value key_value(const std::vector<Key>& keys, double t, Value fallback, Interpolate interpolate) {
    if (keys.empty()) {
        return fallback;
    }
    // Finds the first key later than t, so a key exactly at t becomes a, with f at 0, and of
    // several keys at one time the last counts. With keys at 0, 10 and 20, t = 15 lies between the
    // last two with f = 0.5.
    const auto after =
        std::upper_bound(keys.begin(), keys.end(), t, [](double time, const Key& key) { return time < key.time; });
    if (after == keys.begin()) {
        return keys.front().value;
    }
    if (after == keys.end()) {
        return keys.back().value;
    }
    const Key& a = after[-1];
    const Key& b = *after;
    const double span = b.time - a.time;
    const double f = span > 0.0 ? (t - a.time) / span : 0.0;
    return interpolate(a.value, b.value, f);
}

// assimp's 4 x 4 determinant, term for term, with the bottom row 0 0 0 1:
// its sign decides a mirrored scale exactly as assimp's would.
double determinant_as_assimp(const Affine& a) {
    const double a1 = a.m[0][0], a2 = a.m[0][1], a3 = a.m[0][2], a4 = a.m[0][3];
    const double b1 = a.m[1][0], b2 = a.m[1][1], b3 = a.m[1][2], b4 = a.m[1][3];
    const double c1 = a.m[2][0], c2 = a.m[2][1], c3 = a.m[2][2], c4 = a.m[2][3];
    // With this bottom row the terms in d1, d2 and d3 vanish for finite entries, leaving the 3 x 3
    // determinant: axes scaled by 2, 3 and -1 give -6.
    const double d1 = 0.0, d2 = 0.0, d3 = 0.0, d4 = 1.0;
    return a1 * b2 * c3 * d4 - a1 * b2 * c4 * d3 + a1 * b3 * c4 * d2 - a1 * b3 * c2 * d4 + a1 * b4 * c2 * d3 -
           a1 * b4 * c3 * d2 - a2 * b3 * c4 * d1 + a2 * b3 * c1 * d4 - a2 * b4 * c1 * d3 + a2 * b4 * c3 * d1 -
           a2 * b1 * c3 * d4 + a2 * b1 * c4 * d3 + a3 * b4 * c1 * d2 - a3 * b4 * c2 * d1 + a3 * b1 * c2 * d4 -
           a3 * b1 * c4 * d2 + a3 * b2 * c4 * d1 - a3 * b2 * c1 * d4 - a4 * b1 * c2 * d3 + a4 * b1 * c3 * d2 -
           a4 * b2 * c3 * d1 + a4 * b2 * c1 * d3 - a4 * b3 * c1 * d2 + a4 * b3 * c2 * d1;
}

// A rotation matrix (rows r) as a quaternion, by assimp's cases.
Quaternion quaternion_of(const double r[3][3]) {
    const double a1 = r[0][0], a2 = r[0][1], a3 = r[0][2];
    const double b1 = r[1][0], b2 = r[1][1], b3 = r[1][2];
    const double c1 = r[2][0], c2 = r[2][1], c3 = r[2][2];
    Quaternion q;
    // Each case divides by four times a component that is not near zero for a rotation, which
    // keeps the division steady. A quarter turn about z has t = 1 and s = 2.828, so z and w are
    // both 0.707.
    const double t = a1 + b2 + c3;
    if (t > 0.0) {
        const double s = std::sqrt(1 + t) * 2.0;
        q.x = (c2 - b3) / s;
        q.y = (a3 - c1) / s;
        q.z = (b1 - a2) / s;
        q.w = 0.25 * s;
    } else if (a1 > b2 && a1 > c3) {
        // Reached with t at or below zero, where w may be zero. A half turn about x has the
        // diagonal 1, -1, -1, so s = 4, x = 1 and w = 0.
        const double s = std::sqrt(1.0 + a1 - b2 - c3) * 2.0;
        q.x = 0.25 * s;
        q.y = (b1 + a2) / s;
        q.z = (a3 + c1) / s;
        q.w = (c2 - b3) / s;
    } else if (b2 > c3) {
        const double s = std::sqrt(1.0 + b2 - a1 - c3) * 2.0;
        q.x = (b1 + a2) / s;
        q.y = 0.25 * s;
        q.z = (c2 + b3) / s;
        q.w = (a3 - c1) / s;
    } else {
        const double s = std::sqrt(1.0 + c3 - a1 - b2) * 2.0;
        q.x = (a3 + c1) / s;
        q.y = (c2 + b3) / s;
        q.z = 0.25 * s;
        q.w = (b1 - a2) / s;
    }
    return q;
}

// A node's own transform as scaling, rotation and translation, the way
// assimp takes a matrix apart: the columns' lengths are the scale (all
// negative for a mirroring matrix), the columns divided by them the
// rotation.
void decompose(const Affine& m, Point& scale, Quaternion& rotation, Point& position) {
    position = m.origin();
    Point columns[3] = {m.column(0), m.column(1), m.column(2)};
    scale = {length(columns[0]), length(columns[1]), length(columns[2])};
    // The signs must turn before the columns are divided, so that what is left is a rotation,
    // which a quaternion can hold. Mirroring x alone gives the scale -1, -1, -1 and a half turn
    // about x, whose product is the same matrix.
    if (determinant_as_assimp(m) < 0) {
        scale = {-scale.x, -scale.y, -scale.z};
    }
    const double s[3] = {scale.x, scale.y, scale.z};
    for (int j = 0; j < 3; ++j) {
        // A column of no length stays zero; dividing by it would spread infinities or NaN into the
        // rotation.
        if (s[j] != 0.0) {
            const double inverse = 1.0 / s[j];
            columns[j] = {columns[j].x * inverse, columns[j].y * inverse, columns[j].z * inverse};
        }
    }
    const double r[3][3] = {{columns[0].x, columns[1].x, columns[2].x},
                            {columns[0].y, columns[1].y, columns[2].y},
                            {columns[0].z, columns[1].z, columns[2].z}};
    rotation = quaternion_of(r);
}

Point lerp(Point a, Point b, double f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// Spherical interpolation as assimp does it: the shorter way round, and
// linear where the two are within 0.0001 of each other in cosine.
Quaternion slerp(const Quaternion& start, const Quaternion& end_key, double f) {
    double cosom = start.x * end_key.x + start.y * end_key.y + start.z * end_key.z + start.w * end_key.w;
    Quaternion end = end_key;
    // A quaternion and its negative are the same rotation, so turning the end's signs changes the
    // path and not the pose reached.
    if (cosom < 0.0) {
        cosom = -cosom;
        end = {-end.w, -end.x, -end.y, -end.z};
    }
    double sclp, sclq;
    // Dividing by sinom fails as the angle nears zero, hence the linear case, which also takes a
    // cosom above 1 that acos could not. At 60 degrees and f = 0.5 both weights are 0.577. The
    // linear result is not quite of unit length; channel_transform normalises it.
    if ((1.0 - cosom) > 0.0001) {
        const double omega = std::acos(cosom);
        const double sinom = std::sin(omega);
        sclp = std::sin((1.0 - f) * omega) / sinom;
        sclq = std::sin(f * omega) / sinom;
    } else {
        sclp = 1.0 - f;
        sclq = f;
    }
    Quaternion out;
    out.x = sclp * start.x + sclq * end.x;
    out.y = sclp * start.y + sclq * end.y;
    out.z = sclp * start.z + sclq * end.z;
    out.w = sclp * start.w + sclq * end.w;
    return out;
}

// Translation, then rotation, then scaling, as assimp composes a channel.
Affine channel_transform(const NodeChannel& channel, double t, const Affine& own) {
    // The node's own transform stands in for a kind of key the channel lacks.
    Point own_scale, own_position;
    Quaternion own_rotation;
    decompose(own, own_scale, own_rotation, own_position);

    const Point position = key_value(channel.positions, t, own_position, lerp);
    const Point scale = key_value(channel.scales, t, own_scale, lerp);
    Quaternion q = key_value(channel.rotations, t, own_rotation, slerp);
    const double norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // The matrix below holds for unit quaternions alone. One of zero or non-finite length becomes
    // the identity, so it cannot put NaN into the node's transform.
    q = norm > 0.0 && std::isfinite(norm) ? Quaternion{q.w / norm, q.x / norm, q.y / norm, q.z / norm} : Quaternion{};
    const double rows[3][3] = {
        {1.0 - 2.0 * (q.y * q.y + q.z * q.z), 2.0 * (q.x * q.y - q.z * q.w), 2.0 * (q.x * q.z + q.y * q.w)},
        {2.0 * (q.x * q.y + q.z * q.w), 1.0 - 2.0 * (q.x * q.x + q.z * q.z), 2.0 * (q.y * q.z - q.x * q.w)},
        {2.0 * (q.x * q.z - q.y * q.w), 2.0 * (q.y * q.z + q.x * q.w), 1.0 - 2.0 * (q.x * q.x + q.y * q.y)}};
    const double s[3] = {scale.x, scale.y, scale.z};
    const double p[3] = {position.x, position.y, position.z};
    Affine a;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Scaling whole columns applies the scale first, along the node's own axes, before the
            // rotation.
            a.m[i][j] = rows[i][j] * s[j];
        }
        a.m[i][3] = p[i];
    }
    return a;
}

// Compares each key with the first, not with its neighbour, and exactly. A path that leaves and
// comes back still counts as a change; a single key, or none, does not.
bool position_changes(const NodeChannel& channel) {
    for (size_t i = 1; i < channel.positions.size(); ++i) {
        const Point a = channel.positions[i].value, first = channel.positions[0].value;
        if (!(a.x == first.x && a.y == first.y && a.z == first.z)) {
            return true;
        }
    }
    return false;
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

NodeTable build_node_table(const Model& model) {
    NodeTable table;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const ModelNode& node = model.nodes[i];
        table.parent.push_back(node.parent);
        // Reads the parent's depth from the list being filled, so a parent must come before its
        // children.
        table.depth.push_back(node.parent < 0 ? 0 : table.depth[static_cast<size_t>(node.parent)] + 1);
        table.local.push_back(node.local);
        // try_emplace keeps the first node of a name, so a channel naming a repeated name moves
        // that node alone.
        table.by_name.try_emplace(node.name, static_cast<int>(i));
    }
    return table;
}

std::vector<Affine> global_transforms(const NodeTable& table, const std::vector<Affine>& local) {
    std::vector<Affine> global(local.size());
    for (size_t i = 0; i < local.size(); ++i) {
        const int parent = table.parent[i];
        // The parent's global transform is already done because parents come first. It stands on
        // the left, so a point goes through the node's own transform before the parent's.
        global[i] = parent < 0 ? local[i] : global[static_cast<size_t>(parent)] * local[i];
    }
    return global;
}

std::optional<Fault> choose_clip(const Model& model, const NodeTable& table,
                                 const std::optional<std::string>& wanted, const std::string& label, Clip& clip) {
    clip = Clip{};
    // Sized to the nodes before any return, so that channel can be indexed by node even when no
    // clip is chosen.
    clip.channel.assign(table.parent.size(), nullptr);
    const size_t count = model.clips.size();
    int index = count > 0 ? 0 : -1;
    if (wanted) {
        index = -1;
        for (size_t i = 0; i < count; ++i) {
            if (*wanted == model.clips[i].name) {
                index = static_cast<int>(i);
                break;
            }
        }
        size_t number = 0;
        const char* text = wanted->data();
        const auto [end, error] = std::from_chars(text, text + wanted->size(), number);
        // A name goes before a number: "2" picks a clip named 2 if there is one, else the clip at
        // index 2. The whole text must be digits, so "1a", "-1", an empty text and a number too
        // large are refused.
        if (index < 0 && error == std::errc{} && end == text + wanted->size() && number < count) {
            index = static_cast<int>(number);
        }
        if (index < 0) {
            std::string known;
            for (size_t i = 0; i < count && i < 8; ++i) {
                known += (i ? ", " : "") + std::to_string(i) + " " + quoted(model.clips[i].name);
            }
            if (count > 8) {
                known += ", ...";
            }
            return Fault{label, "",
                         count == 0 ? "has no animation " + quoted(*wanted) + "; it has no clips"
                                    : "has no animation " + quoted(*wanted) + "; its " + std::to_string(count) +
                                          " clip" + (count == 1 ? "" : "s") + ": " + known};
        }
    }
    if (index < 0) {
        // No clip was asked for and the model has none: this is no fault, and clip.animation stays
        // null.
        return std::nullopt;
    }
    const ModelClip& animation = model.clips[static_cast<size_t>(index)];
    clip.animation = &animation;
    clip.index = index;
    double first_key = animation.duration, last_key = 0.0;
    bool any_key = false;
    for (const NodeChannel& channel : animation.channels) {
        const auto node = table.by_name.find(channel.node);
        if (node == table.by_name.end()) {
            continue;
        }
        // A later channel for the same node replaces the earlier one, though the keys of both
        // widen the span.
        clip.channel[static_cast<size_t>(node->second)] = &channel;
        const auto span = [&](const auto& keys) {
            if (!keys.empty()) {
                first_key = any_key ? std::min(first_key, keys.front().time) : keys.front().time;
                last_key = any_key ? std::max(last_key, keys.back().time) : keys.back().time;
                any_key = true;
            }
        };
        span(channel.positions);
        span(channel.rotations);
        span(channel.scales);
    }
    // The clip runs from its first key (0 for most files) to its duration,
    // or to its last key when the duration says less.
    clip.begin = any_key ? std::max(0.0, first_key) : 0.0;
    // Keys from 10 to 40 run from 10 to 50 with a duration of 50, and from 10 to 40 with a
    // duration of 0. The end never falls below begin.
    clip.end = animation.duration > clip.begin ? animation.duration : std::max(clip.begin, last_key);
    if (!std::isfinite(clip.begin) || !std::isfinite(clip.end)) {
        clip.begin = clip.end = 0.0;
    }
    clip.last_key = any_key && std::isfinite(last_key) ? std::max(clip.begin, last_key) : clip.begin;
    clip.rate_assumed = !(animation.ticks_per_second > 0.0 && std::isfinite(animation.ticks_per_second));
    clip.ticks_per_second = clip.rate_assumed ? assumed_ticks_per_second : animation.ticks_per_second;
    return std::nullopt;
}

// Needs a clip that choose_clip has filled, for its end and rate. The span counts from tick 0 and
// not from clip.begin, so a start of 0 can set begin before the first key. On a fault the clip is
// left as it was.
std::optional<Fault> narrow_clip(Clip& clip, const TimeSpan& span, const std::string& label) {
    if (!clip.animation) {
        return Fault{label, "", "has no animation for --time to take part of"};
    }
    const double end_seconds = clip.end / clip.ticks_per_second;
    // Within a millionth of a second of its end is at its end, so that the
    // end a file's rounded duration gives can be asked for as printed.
    if (span.end > end_seconds + 1e-6 * std::max(1.0, end_seconds) || span.start >= end_seconds) {
        char text[160];
        std::snprintf(text, sizeof text, "--time %g:%g reaches beyond the end of clip %d '%s' at %.3f s", span.start,
                      span.end, clip.index, clip.animation->name.c_str(), end_seconds);
        return Fault{label, "", text};
    }
    clip.begin = span.start * clip.ticks_per_second;
    // Brings an end let through by the tolerance back to the clip's own end.
    clip.end = std::min(span.end * clip.ticks_per_second, clip.end);
    return std::nullopt;
}

double frame_time(const Clip& clip, int frame) {
    // Frame 1 falls on begin and frame last_frame + 1 on end. Were last_frame 10, frame 6 of a
    // clip from 0 to 50 would fall at 25.
    return clip.begin + (clip.end - clip.begin) * (frame - 1) / last_frame;
}

std::vector<Affine> local_transforms_at(const NodeTable& table, const Clip& clip, double t) {
    std::vector<Affine> local = table.local;
    for (size_t i = 0; i < local.size(); ++i) {
        // A node without a channel keeps its own transform. The size test allows for a Clip whose
        // channel list was never filled.
        if (i < clip.channel.size() && clip.channel[i]) {
            local[i] = channel_transform(*clip.channel[i], t, table.local[i]);
        }
    }
    return local;
}

int travelling_root(const NodeTable& table, const Clip& clip, const std::vector<int>& drivers) {
    std::vector<uint8_t> carries(table.parent.size(), 0);
    for (int driver : drivers) {
        // Marks each driver and its ancestors. A marked node ends the walk, since everything above
        // it is marked already; a negative driver marks nothing.
        for (int n = driver; n >= 0 && !carries[static_cast<size_t>(n)]; n = table.parent[static_cast<size_t>(n)]) {
            carries[static_cast<size_t>(n)] = 1;
        }
    }
    int root = -1;
    for (size_t i = 0; i < table.parent.size(); ++i) {
        const NodeChannel* channel = i < clip.channel.size() ? clip.channel[i] : nullptr;
        // Keeps the shallowest marked node whose position changes, and of equals the first listed,
        // as the depth must be strictly less. With none the result is -1.
        if (carries[i] && channel && position_changes(*channel) &&
            (root < 0 || table.depth[i] < table.depth[static_cast<size_t>(root)])) {
            root = static_cast<int>(i);
        }
    }
    return root;
}

}  // namespace mode13::import
