/*
 * Recognizes a model in assimp's JSON form by its first bytes and reads it into the importer's
 * Model. Bytes are first rewritten into text a strict JSON parser accepts, with a table that leads
 * positions in that text back to the bytes. The parsed tree is then walked with type checks in a
 * fixed order: nodes, materials, meshes, a check of the nodes' mesh numbers, the joining of split
 * meshes, animations. Later steps lean on earlier ones, since meshes look up material names and
 * the joining indexes by mesh numbers already checked. All checks share one Reader, which keeps
 * the first fault; a step that fails returns false and the reading stops there.
 */
#include "import/from_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numbers>
#include <string_view>
#include <vector>

namespace mode13::import {

namespace {

using Json = nlohmann::json;

// How many leading bytes is_assimp_json looks at; a marker that lies past them is not found, and
// the file is then not taken for this form.
constexpr size_t recognition_window = 4096;

// ---------------------------------------------------------------------------
// assimp writes names as they are, escaping only backslashes and both
// kinds of quote: a single quote becomes the escape \' that JSON does not
// have, control characters stay raw, and a name in another encoding than
// UTF-8 stays in it. Before parsing, inside strings, \' becomes ', a
// control character its \u escape, and each byte that is not part of a
// well-formed UTF-8 sequence a private-use character (U+10FE80 + byte - 0x80)
// that the names are given back as that byte afterwards.

constexpr uint32_t stray_byte_base = 0x10FE00;

// The length, 2 to 4, of the well-formed multi-byte UTF-8 sequence that starts at i, or 0 if there
// is none. An ASCII byte gives 0 as well, so the caller must deal with bytes below 0x80 first.
size_t utf8_sequence(std::span<const uint8_t> s, size_t i) {
    const uint8_t c = s[i];
    // The bounds test comes first, so a sequence cut off by the end of the input counts as not
    // well formed instead of being read past the end.
    const auto in = [&](size_t k, uint8_t low, uint8_t high) {
        return i + k < s.size() && s[i + k] >= low && s[i + k] <= high;
    };
    // 0xC0 and 0xC1 could start only overlong forms of ASCII, so the two-byte range begins at
    // 0xC2.
    if (c >= 0xC2 && c <= 0xDF) {
        return in(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above
        // 0x9F would be a surrogate; the parser rejects both, so they must count as stray bytes.
        const uint8_t low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return in(1, low, high) && in(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one above 0x8F
        // would pass U+10FFFF, the last code point.
        const uint8_t low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// The text to parse, and where its bytes came from: after each change of
// length, the position in the text and in the bytes.
struct ParseableJson {
    std::string text;
    // Pairs of (position in text, position in bytes), each taken just after a change. Both
    // positions grow from pair to pair, which the binary search in original_offset needs.
    std::vector<std::pair<size_t, size_t>> changes;

    // Takes the last change at or before offset and counts on from it, since text and bytes run in
    // step between changes. For the bytes "\'a the text is "'a and the change is (2, 3), so text
    // offset 2, the a, gives 3 + (2 - 2) = 3.
    size_t original_offset(size_t offset) const {
        // SIZE_MAX as the second half makes a change exactly at offset sort before the search key,
        // so that change is already applied.
        const auto after = std::upper_bound(changes.begin(), changes.end(), std::pair{offset, SIZE_MAX});
        if (after == changes.begin()) {
            return offset;
        }
        return after[-1].second + (offset - after[-1].first);
    }
};

// One pass over the bytes that tracks whether it is inside a string. Outside strings bytes are
// copied unchanged, so faults in the structure itself are left for the parser to find.
ParseableJson parseable_json(std::span<const uint8_t> bytes) {
    ParseableJson parseable;
    std::string& out = parseable.text;
    out.reserve(bytes.size() + bytes.size() / 64);
    bool in_string = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t c = bytes[i];
        const size_t length_before = out.size(), first = i;
        if (!in_string || c == '"') {
            // Flips at a quote and otherwise stays as it is. An escaped quote does not get here,
            // because the backslash branch below takes it together with its backslash.
            in_string = in_string != (c == '"');
            out.push_back(static_cast<char>(c));
        } else if (c == '\\' && i + 1 < bytes.size()) {
            // The escaped byte is consumed along with the backslash, so in \\" the second
            // backslash does not start a new escape and the quote after it still ends the string.
            if (bytes[i + 1] != '\'') {
                out.push_back('\\');
            }
            out.push_back(static_cast<char>(bytes[++i]));
        } else if (c < 0x20) {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (const size_t n = utf8_sequence(bytes, i); n > 0) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
            i += n - 1;
        } else {
            // 0xE9 becomes U+10FEE9, written as F4 8F BB A9. Stray bytes are 0x80 or higher, so
            // the third byte is BA for 0x80 to 0xBF and BB for 0xC0 to 0xFF, which is what
            // original_name looks for.
            const uint32_t cp = stray_byte_base + c;
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        // Compares bytes written with bytes read in this round: a control character writes 6 for
        // 1, a stray byte 4 for 1, and \' writes 1 for 2. A sequence copied whole leaves no entry,
        // which keeps the table small.
        if (out.size() - length_before != i + 1 - first) {
            parseable.changes.emplace_back(out.size(), i + 1);
        }
    }
    return parseable;
}

// A name with its stray bytes given back.
std::string original_name(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[i + k]); };
        // Undoes the four-byte form that parseable_json writes for a stray byte. F4 8F BB A9 gives
        // 0x80 | 0x40 | 0x29 = 0xE9: the lowest bit of the third byte is bit 6 and the fourth byte
        // holds the lower six.
        if (i + 3 < text.size() && byte(0) == 0xF4 && byte(1) == 0x8F && (byte(2) == 0xBA || byte(2) == 0xBB)) {
            out.push_back(static_cast<char>(0x80 | ((byte(2) & 1) << 6) | (byte(3) & 0x3F)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Members read with their type checked; a fault names the member.

struct Reader {
    // A reference, so the label passed in must outlive the Reader.
    const std::string& label;
    std::optional<Fault> fault;

    // Keeps the first fault and ignores later ones, so the place reported is where reading went
    // wrong first. It returns false so that a check can end with return fail(...).
    bool fail(const std::string& place, const std::string& what) {
        if (!fault) {
            fault = Fault{label, place, what};
        }
        return false;
    }

    // The member, or null when the object lacks it.
    static const Json* member(const Json& object, const char* key) {
        // A value that is not an object is treated as an object without the member, so callers
        // that need an object must test for that themselves.
        if (!object.is_object()) {
            return nullptr;
        }
        const auto at = object.find(key);
        return at == object.end() ? nullptr : &*at;
    }

    // A null value is a fault too; for a list that may be absent, callers test the pointer before
    // they come here.
    bool array(const Json* value, const std::string& place) {
        return value && value->is_array() ? true : fail(place, "is not a list");
    }

    // A missing name is allowed and gives an empty one, while a name of another type is a fault.
    bool name(const Json& object, const char* key, const std::string& place, std::string& out) {
        const Json* value = member(object, key);
        if (!value) {
            out.clear();
            return true;
        }
        if (!value->is_string()) {
            return fail(place + "." + key, "is not a string");
        }
        out = original_name(value->get_ref<const std::string&>());
        return true;
    }

    // A number; assimp writes infinities and NaN as the strings
    // "Infinity", "-Infinity" and "NaN".
    bool number(const Json& value, const std::string& place, double& out) {
        if (value.is_number()) {
            out = value.get<double>();
            return true;
        }
        if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            if (text == "NaN" || text == "Infinity" || text == "-Infinity") {
                out = text == "NaN"        ? std::numeric_limits<double>::quiet_NaN()
                      : text == "Infinity" ? std::numeric_limits<double>::infinity()
                                           : -std::numeric_limits<double>::infinity();
                return true;
            }
        }
        return fail(place, "is not a number");
    }

    // The parser stores whole numbers without a sign as unsigned, so -1 and 3.0 are both refused
    // here. The size is compared in 64 bits before the cast, which would otherwise wrap 4294967296
    // to 0.
    bool index(const Json& value, const std::string& place, uint32_t& out) {
        if (value.is_number_unsigned() && value.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
            out = static_cast<uint32_t>(value.get<uint64_t>());
            return true;
        }
        return fail(place, "is not a whole number from 0 to 4294967295");
    }

    // out must have room for count numbers. The length of the list is checked before anything is
    // written, but a fault at a later element leaves the earlier ones in out.
    bool numbers(const Json& value, const std::string& place, size_t count, double* out) {
        if (!value.is_array() || value.size() != count) {
            return fail(place, "is not a list of " + std::to_string(count) + " numbers");
        }
        for (size_t i = 0; i < count; ++i) {
            if (!number(value[i], place + "[" + std::to_string(i) + "]", out[i])) {
                return false;
            }
        }
        return true;
    }

    // A 4 x 4 matrix, row by row; the bottom row is not used.
    bool matrix(const Json& object, const char* key, const std::string& place, Affine& out) {
        // A missing matrix is a fault here. A node may lack its transformation, so read_nodes
        // looks for the member before it calls this; a bone may not lack its offset matrix.
        const Json* value = member(object, key);
        double m[16];
        if (!value) {
            return fail(place + "." + key, "is missing");
        }
        if (!numbers(*value, place + "." + key, 16, m)) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) {
                // Element 7 of the list, for example, is row 1, column 3, as 1 * 4 + 3 = 7.
                out.m[i][j] = m[i * 4 + j];
            }
        }
        return true;
    }
};

std::string at(const std::string& place, size_t i) { return place + "[" + std::to_string(i) + "]"; }

// The nodes depth first, children in their order, from an explicit stack.
// A node at fault is named by its number in that order ("rootnode: node
// 12"), which stays short however deep the hierarchy.
bool read_nodes(Reader& r, const Json& root, Model& model) {
    struct Pending {
        // Points into the parsed tree, which must stay unchanged while the stack is in use.
        const Json* node;
        int parent;
    };
    std::vector<Pending> stack{{&root, -1}};
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        const Json& json = *pending.node;
        // The size of model.nodes is the number this node will get, as it has not been added yet.
        const std::string place = model.nodes.empty() ? "rootnode" : "rootnode: node " + std::to_string(model.nodes.size());
        if (!json.is_object()) {
            return r.fail(place, "is not a node");
        }
        ModelNode node;
        node.parent = pending.parent;
        // A node without a transformation stays where its parent is.
        if (!r.name(json, "name", place, node.name) ||
            (Reader::member(json, "transformation") && !r.matrix(json, "transformation", place, node.local))) {
            return false;
        }
        if (const Json* meshes = Reader::member(json, "meshes")) {
            if (!r.array(meshes, place + ".meshes")) {
                return false;
            }
            // The mesh numbers are checked here for type alone. The meshes are read later, so
            // read_assimp_json compares the numbers with the mesh count once it is known.
            for (size_t i = 0; i < meshes->size(); ++i) {
                uint32_t m = 0;
                if (!r.index((*meshes)[i], at(place + ".meshes", i), m)) {
                    return false;
                }
                node.meshes.push_back(m);
            }
        }
        // Taken before the node is added, so it is the node's own index, which its children then
        // hold as parent. A parent therefore stands before its children in model.nodes.
        const int index = static_cast<int>(model.nodes.size());
        model.nodes.push_back(std::move(node));
        if (const Json* children = Reader::member(json, "children")) {
            if (!r.array(children, place + ".children")) {
                return false;
            }
            // Pushed last first, because the stack hands back the latest entry first and the
            // children must come out in their own order.
            for (size_t i = children->size(); i-- > 0;) {
                stack.push_back({&(*children)[i], index});
            }
        }
    }
    return true;
}

// A polygon's triangles. assimp's own cut (what the page's form and
// `assimp export -tri` hold) for a quad: a fan from its concave corner, if
// it has one; larger polygons a fan from their first corner, which is
// right for convex ones.
void add_polygon(const std::vector<Point>& points, const std::vector<uint32_t>& corners,
                 std::vector<std::array<uint32_t, 3>>& triangles) {
    // The corner that the fan starts from; it stays 0 for a convex quad and for polygons with more
    // than four corners.
    size_t start = 0;
    if (corners.size() == 4) {
        for (size_t i = 0; i < 4; ++i) {
            const Point v = points[corners[i]];
            const auto unit = [&](size_t k) {
                const Point d = points[corners[(i + k) % 4]] - v;
                return (1.0 / length(d)) * d;
            };
            const Point right = unit(1), diagonal = unit(2), left = unit(3);
            // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where
            // acos gives NaN, hence the clamp.
            const auto angle = [](Point a, Point b) { return std::acos(std::clamp(dot(a, b), -1.0, 1.0)); };
            // At a convex corner the two angles to the diagonal add up to the inner angle, at most
            // pi. For the corners (0,3), (2,-1), (0,0), (-2,-1), each angle at (0,0) is about 117
            // degrees, 233 together, so start becomes 2 and the triangles are 2 3 0 and 2 0 1.
            if (angle(left, diagonal) + angle(right, diagonal) > std::numbers::pi) {
                start = i;
                break;
            }
        }
    }
    const size_t n = corners.size();
    // A polygon of n corners gives n - 2 triangles, each in the polygon's own winding. The index
    // wraps round because the fan may start past corner 0.
    for (size_t k = 1; k + 1 < n; ++k) {
        triangles.push_back({corners[start], corners[(start + k) % n], corners[(start + k + 1) % n]});
    }
}

// Vertices must be read before faces and bones, because both name vertices by number and are
// checked against mesh.points. A mesh without vertices passes as long as nothing names one.
bool read_mesh(Reader& r, const Json& json, const std::string& place, const std::vector<std::string>& materials,
               ModelMesh& mesh) {
    if (!json.is_object()) {
        return r.fail(place, "is not a mesh");
    }
    if (!r.name(json, "name", place, mesh.name)) {
        return false;
    }
    if (const Json* material = Reader::member(json, "materialindex")) {
        uint32_t m = 0;
        if (!r.index(*material, place + ".materialindex", m)) {
            return false;
        }
        // A material number past the end of the list is not a fault; the mesh just has no material
        // name.
        mesh.material = m < materials.size() ? materials[m] : "";
    }
    const Json* vertices = Reader::member(json, "vertices");
    if (vertices) {
        if (!r.array(vertices, place + ".vertices")) {
            return false;
        }
        // The list is flat, so vertex v takes elements 3v to 3v + 2, and a length that is no
        // multiple of three would leave the last vertex incomplete.
        if (vertices->size() % 3 != 0) {
            return r.fail(place + ".vertices", "does not hold three numbers for each vertex");
        }
        mesh.points.resize(vertices->size() / 3);
        for (size_t v = 0; v < mesh.points.size(); ++v) {
            double p[3];
            for (size_t k = 0; k < 3; ++k) {
                if (!r.number((*vertices)[3 * v + k], at(place + ".vertices", 3 * v + k), p[k])) {
                    return false;
                }
            }
            mesh.points[v] = {p[0], p[1], p[2]};
        }
    }
    // Checks a vertex number from a face or a weight for type and range, so that add_polygon and
    // join_split_meshes can use such numbers without checks of their own.
    const auto vertex = [&](const Json& value, const std::string& where, uint32_t& out) {
        if (!r.index(value, where, out)) {
            return false;
        }
        return out < mesh.points.size() ||
               r.fail(where, "names vertex " + std::to_string(out) + " of a mesh of " +
                                 std::to_string(mesh.points.size()));
    };
    if (const Json* faces = Reader::member(json, "faces")) {
        if (!r.array(faces, place + ".faces")) {
            return false;
        }
        std::vector<uint32_t> corners;
        for (size_t f = 0; f < faces->size(); ++f) {
            const Json& face = (*faces)[f];
            const std::string where = at(place + ".faces", f);
            if (!r.array(&face, where)) {
                return false;
            }
            // The one list is reused for each face and resized to it, which saves an allocation
            // per face. Corners of points and lines are checked as well, although those faces are
            // then dropped.
            corners.resize(face.size());
            for (size_t k = 0; k < face.size(); ++k) {
                if (!vertex(face[k], at(where, k), corners[k])) {
                    return false;
                }
            }
            // Points and lines are not drawn.
            if (corners.size() == 3) {
                mesh.triangles.push_back({corners[0], corners[1], corners[2]});
            } else if (corners.size() > 3) {
                add_polygon(mesh.points, corners, mesh.triangles);
            }
        }
    }
    if (const Json* bones = Reader::member(json, "bones")) {
        if (!r.array(bones, place + ".bones")) {
            return false;
        }
        for (size_t b = 0; b < bones->size(); ++b) {
            const Json& json_bone = (*bones)[b];
            const std::string where = at(place + ".bones", b);
            ModelBone bone;
            if (!json_bone.is_object()) {
                return r.fail(where, "is not a bone");
            }
            if (!r.name(json_bone, "name", where, bone.name) || !r.matrix(json_bone, "offsetmatrix", where, bone.offset)) {
                return false;
            }
            if (const Json* weights = Reader::member(json_bone, "weights")) {
                if (!r.array(weights, where + ".weights")) {
                    return false;
                }
                for (size_t w = 0; w < weights->size(); ++w) {
                    const Json& pair = (*weights)[w];
                    const std::string pair_place = at(where + ".weights", w);
                    BoneWeight weight;
                    // A weight is a list of two, the vertex number and then the weight: [12, 0.5]
                    // gives vertex 12 half a share of this bone.
                    if (!pair.is_array() || pair.size() != 2) {
                        return r.fail(pair_place, "is not a vertex and its weight");
                    }
                    if (!vertex(pair[0], pair_place + "[0]", weight.vertex) ||
                        !r.number(pair[1], pair_place + "[1]", weight.weight)) {
                        return false;
                    }
                    bone.weights.push_back(weight);
                }
            }
            mesh.bones.push_back(std::move(bone));
        }
    }
    return true;
}

// Each material's name ("?mat.name"), empty where it has none, and the
// images the materials name ("$tex.file"), each once.
bool read_materials(Reader& r, const Json& root, std::vector<std::string>& names,
                    std::vector<std::string>& textures) {
    const Json* materials = Reader::member(root, "materials");
    if (!materials) {
        return true;
    }
    if (!r.array(materials, "materials")) {
        return false;
    }
    for (size_t m = 0; m < materials->size(); ++m) {
        std::string name;
        const Json* properties = Reader::member((*materials)[m], "properties");
        if (properties && !r.array(properties, at("materials", m) + ".properties")) {
            return false;
        }
        for (size_t p = 0; properties && p < properties->size(); ++p) {
            const Json& property = (*properties)[p];
            const Json* key = Reader::member(property, "key");
            const Json* value = Reader::member(property, "value");
            const Json* semantic = Reader::member(property, "semantic");
            const Json* index = Reader::member(property, "index");
            // True for a member that is absent or 0. A name property with another semantic or
            // index is passed over.
            const auto zero = [](const Json* v) { return !v || (v->is_number_unsigned() && v->get<uint64_t>() == 0); };
            if (key && key->is_string() && key->get_ref<const std::string&>() == "$tex.file" && value &&
                value->is_string() && !value->get_ref<const std::string&>().empty() &&
                std::find(textures.begin(), textures.end(), value->get_ref<const std::string&>()) ==
                    textures.end()) {
                textures.push_back(value->get_ref<const std::string&>());
            }
            if (name.empty() && key && key->is_string() &&
                key->get_ref<const std::string&>() == "?mat.name" && zero(semantic) && zero(index) && value &&
                value->is_string()) {
                name = original_name(value->get_ref<const std::string&>());
            }
        }
        // Added for each material, even without a name, so that positions in names match the
        // numbers meshes use in materialindex.
        names.push_back(std::move(name));
    }
    return true;
}

// Reads one list of keys, each [time, [N numbers]], and has make build a Key from the time and the
// numbers. A channel without the list is valid and leaves out as it was.
template <typename Key, size_t N, typename Make>
bool read_keys(Reader& r, const Json& channel, const char* member, const std::string& place, std::vector<Key>& out,
               Make make) {
    const Json* keys = Reader::member(channel, member);
    if (!keys) {
        return true;
    }
    const std::string where = place + "." + member;
    if (!r.array(keys, where)) {
        return false;
    }
    out.reserve(keys->size());
    for (size_t k = 0; k < keys->size(); ++k) {
        const Json& key = (*keys)[k];
        const std::string key_place = at(where, k);
        double time = 0.0, v[N];
        if (!key.is_array() || key.size() != 2) {
            return r.fail(key_place, "is not a time and a value");
        }
        if (!r.number(key[0], key_place + "[0]", time) || !r.numbers(key[1], key_place + "[1]", N, v)) {
            return false;
        }
        out.push_back(make(time, v));
    }
    return true;
}

bool read_clip(Reader& r, const Json& json, const std::string& place, ModelClip& clip) {
    if (!json.is_object()) {
        return r.fail(place, "is not an animation");
    }
    if (!r.name(json, "name", place, clip.name)) {
        return false;
    }
    // Each member is paired with the field it fills; an absent one leaves the field at the value
    // ModelClip starts with.
    for (const auto& [key, out] : {std::pair{"duration", &clip.duration}, std::pair{"tickspersecond", &clip.ticks_per_second}}) {
        if (const Json* value = Reader::member(json, key); value && !r.number(*value, place + "." + key, *out)) {
            return false;
        }
    }
    const Json* channels = Reader::member(json, "channels");
    if (!channels) {
        return true;
    }
    if (!r.array(channels, place + ".channels")) {
        return false;
    }
    const auto point_key = [](double time, const double* v) { return PointKey{time, {v[0], v[1], v[2]}}; };
    for (size_t c = 0; c < channels->size(); ++c) {
        const Json& json_channel = (*channels)[c];
        const std::string where = at(place + ".channels", c);
        if (!json_channel.is_object()) {
            return r.fail(where, "is not a channel");
        }
        NodeChannel channel;
        if (!r.name(json_channel, "name", where, channel.node) ||
            !read_keys<PointKey, 3>(r, json_channel, "positionkeys", where, channel.positions, point_key) ||
            !read_keys<RotationKey, 4>(r, json_channel, "rotationkeys", where, channel.rotations,
                                       [](double time, const double* v) {
                                           // The first of the four numbers lands in w, then x, y
                                           // and z, the same order in which the native reader
                                           // fills a Quaternion.
                                           return RotationKey{time, {v[0], v[1], v[2], v[3]}};
                                       }) ||
            !read_keys<PointKey, 3>(r, json_channel, "scalingkeys", where, channel.scales, point_key)) {
            return false;
        }
        clip.channels.push_back(std::move(channel));
    }
    return true;
}

// assimp's JSON writer splits a mesh of more than 65,536 vertices into
// parts of at most that many, in a row, each with the mesh's name and
// material, and has every node that hung the mesh name all its parts in
// that row. Such parts are joined again into the mesh they were (their
// shared vertices twice, which placement makes one). The writer gives
// every part after the first the bone weights of the first part's vertices,
// so a skinned mesh that large arrives with its later parts weighted wrong.
constexpr size_t split_part_vertices = 65536;

// Looks at the size of part alone, from 65,281 to 65,536 vertices, since next may be the short
// last one. Parts of 65,536, 65,400 and 1,200 vertices with equal name and material form one run;
// the third is too small for a fourth to follow it.
bool continues_split(const ModelMesh& part, const ModelMesh& next) {
    return part.points.size() + 255 >= split_part_vertices && part.points.size() <= split_part_vertices &&
           next.name == part.name && next.material == part.material;
}

// Finds runs of parts, rules out those that some node does not name whole, builds the new mesh
// list, then renumbers the nodes' meshes. It indexes by the nodes' mesh numbers unchecked, so each
// must already be known to be in range.
void join_split_meshes(Model& model) {
    // Runs of parts: [first, end).
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t m = 0; m < model.meshes.size();) {
        uint32_t end = m + 1;
        while (end < model.meshes.size() && continues_split(model.meshes[end - 1], model.meshes[end])) {
            ++end;
        }
        runs.emplace_back(m, end);
        m = end;
    }
    // As many runs as meshes means that each run is a single mesh and nothing is to be joined.
    if (runs.size() == model.meshes.size()) {
        return;
    }
    // A run is joined only where every node names its parts together, in order.
    std::vector<uint8_t> joinable(runs.size(), 1);
    // From a mesh's number to the number of its run.
    std::vector<uint32_t> run_of(model.meshes.size());
    for (uint32_t r = 0; r < runs.size(); ++r) {
        for (uint32_t m = runs[r].first; m < runs[r].second; ++m) {
            run_of[m] = r;
        }
    }
    for (const ModelNode& node : model.nodes) {
        for (size_t i = 0; i < node.meshes.size();) {
            const auto [first, end] = runs[run_of[node.meshes[i]]];
            size_t k = 0;
            // Counts how many entries from i on name the run's parts in order from the first. For
            // the run [2, 5) the entries 2 3 4 give k = 3, the full length; the entries 2 4 give k
            // = 1.
            while (i + k < node.meshes.size() && first + k < end && node.meshes[i + k] == first + k) {
                ++k;
            }
            if (k != end - first) {
                // One such node rules the run out for all nodes, since they share the meshes. An
                // entry that is not the run's first part gives k = 0, so k is raised to 1 or the
                // loop would not advance.
                joinable[run_of[node.meshes[i]]] = 0;
                k = std::max<size_t>(k, 1);
            }
            i += k;
        }
    }
    std::vector<ModelMesh> meshes;
    // From an old mesh number to its number in the new list; all the parts of a joined run get the
    // same one.
    std::vector<uint32_t> new_index(model.meshes.size());
    for (uint32_t r = 0; r < runs.size(); ++r) {
        const auto [first, end] = runs[r];
        if (!joinable[r]) {
            for (uint32_t m = first; m < end; ++m) {
                new_index[m] = static_cast<uint32_t>(meshes.size());
                meshes.push_back(std::move(model.meshes[m]));
            }
            continue;
        }
        ModelMesh joined = std::move(model.meshes[first]);
        for (uint32_t m = first + 1; m < end; ++m) {
            ModelMesh& part = model.meshes[m];
            // Taken before this part's points are appended, so it is where they begin in the
            // joined mesh. After a first part of 65,536 points, the second part's triangle 0 1 2
            // becomes 65536 65537 65538.
            const auto offset = static_cast<uint32_t>(joined.points.size());
            joined.points.insert(joined.points.end(), part.points.begin(), part.points.end());
            for (const auto& t : part.triangles) {
                joined.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
            }
            for (ModelBone& bone : part.bones) {
                // Bones are matched by name, so the weights of one bone from several parts end in
                // one record, which keeps the offset matrix it was first met with.
                auto same = std::find_if(joined.bones.begin(), joined.bones.end(),
                                         [&](const ModelBone& b) { return b.name == bone.name; });
                if (same == joined.bones.end()) {
                    joined.bones.push_back({bone.name, bone.offset, {}});
                    // push_back may move the list's storage, so the iterator has to be taken anew.
                    same = joined.bones.end() - 1;
                }
                for (const BoneWeight& w : bone.weights) {
                    same->weights.push_back({w.vertex + offset, w.weight});
                }
            }
        }
        for (uint32_t m = first; m < end; ++m) {
            new_index[m] = static_cast<uint32_t>(meshes.size());
        }
        meshes.push_back(std::move(joined));
    }
    for (ModelNode& node : model.nodes) {
        std::vector<uint32_t> joined;
        for (const uint32_t m : node.meshes) {
            const uint32_t r = run_of[m];
            // A joined run is kept at its first part and its other parts are dropped. With meshes
            // 0 to 4 and the run [1, 4), a node's 0 1 2 3 4 becomes 0 1 2.
            if (!joinable[r] || m == runs[r].first) {
                joined.push_back(new_index[m]);
            }
        }
        node.meshes = std::move(joined);
    }
    model.meshes = std::move(meshes);
}

// Members the importer does not use, left out while parsing so that they
// take no memory: per-vertex normals, tangents, colours and texture
// coordinates, embedded pictures, lights and cameras.
bool wanted_member(std::string_view key) {
    // Names are matched at any depth of the file, not just where these members usually stand. A
    // member that the reading code starts to use must come off this list, or it will look absent.
    constexpr std::string_view unused[] = {"normals",         "tangents", "bitangents", "colors",
                                           "numuvcomponents", "texturecoords", "textures", "lights", "cameras"};
    return std::find(std::begin(unused), std::end(unused), key) == std::end(unused);
}

}  // namespace

bool is_assimp_json(std::span<const uint8_t> bytes) {
    // A quick look that parses nothing: after an optional byte order mark and white space there
    // must be an opening brace, then "__metadata__" and, somewhere after it, "assimp2json". Text
    // in that order could also occur elsewhere, so read_assimp_json checks the member itself after
    // parsing.
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), recognition_window));
    size_t start = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    start = head.find_first_not_of(" \t\r\n", start);
    if (start == std::string_view::npos || head[start] != '{') {
        return false;
    }
    const size_t metadata = head.find("\"__metadata__\"", start);
    return metadata != std::string_view::npos && head.find("\"assimp2json\"", metadata) != std::string_view::npos;
}

std::optional<Fault> read_assimp_json(std::span<const uint8_t> bytes, const std::string& label, Model& model) {
    // Clears whatever the caller's model held. After a fault it may be partly filled, so it is of
    // use only when no fault is returned.
    model = Model{};
    model.form = "assimp's JSON form";
    // Neither the axes nor vertex animation are read from this form, so both are marked as not
    // known, which is different from the file saying there are none.
    model.axes.known = false;
    model.vertex_animation.known = false;
    Json root;
    // Declared outside the try block because the handler for a parse error needs its table of
    // changes.
    ParseableJson parseable;
    try {
        parseable = parseable_json(bytes);
        // Called by the parser as it goes; false at a key makes it discard that member's value.
        const Json::parser_callback_t keep = [](int, Json::parse_event_t event, Json& parsed) {
            return event != Json::parse_event_t::key || wanted_member(parsed.get_ref<const std::string&>());
        };
        root = Json::parse(parseable.text, keep);
    } catch (const Json::parse_error& error) {
        // error.byte counts from 1, at the character that broke the form.
        const size_t offset = parseable.original_offset(error.byte > 0 ? error.byte - 1 : 0);
        return Fault{label, "byte " + std::to_string(offset), "is not well-formed JSON"};
    } catch (const Json::exception&) {
        return Fault{label, "", "holds a number too large to read"};
    } catch (const std::bad_alloc&) {
        return Fault{label, "", "is too large to read"};
    }

    Reader r{label, std::nullopt};
    const Json* metadata = Reader::member(root, "__metadata__");
    const Json* format = metadata ? Reader::member(*metadata, "format") : nullptr;
    // A root that is not an object ends here too, as member gives null for it, and so does a
    // format that is not a string, which compares unequal.
    if (!format || *format != "assimp2json") {
        return Fault{label, "__metadata__", "does not name assimp's JSON form (\"assimp2json\")"};
    }
    const Json* rootnode = Reader::member(root, "rootnode");
    if (!rootnode) {
        return Fault{label, "", "has no node hierarchy"};
    }
    std::vector<std::string> materials;
    // The materials must be read before the meshes, which turn their material numbers into names
    // from this list.
    if (!read_nodes(r, *rootnode, model) || !read_materials(r, root, materials, model.textures)) {
        return r.fault;
    }
    if (const Json* meshes = Reader::member(root, "meshes")) {
        if (!r.array(meshes, "meshes")) {
            return r.fault;
        }
        model.meshes.resize(meshes->size());
        for (size_t m = 0; m < meshes->size(); ++m) {
            if (!read_mesh(r, (*meshes)[m], at("meshes", m), materials, model.meshes[m])) {
                return r.fault;
            }
        }
    }
    // The first point where both the nodes and the number of meshes are known. It must come before
    // the joining, and it also catches nodes that name meshes in a file without any.
    for (const ModelNode& node : model.nodes) {
        for (const uint32_t m : node.meshes) {
            if (m >= model.meshes.size()) {
                return Fault{label, "rootnode", "node '" + node.name + "' names mesh " + std::to_string(m) + " of " +
                                                    std::to_string(model.meshes.size())};
            }
        }
    }
    // Done after all meshes are read, because the parts of a run are found by comparing neighbours
    // in the full list.
    join_split_meshes(model);
    // Animations may be absent, which leaves the model without clips and is not a fault.
    if (const Json* clips = Reader::member(root, "animations")) {
        if (!r.array(clips, "animations")) {
            return r.fault;
        }
        model.clips.resize(clips->size());
        for (size_t a = 0; a < clips->size(); ++a) {
            if (!read_clip(r, (*clips)[a], at("animations", a), model.clips[a])) {
                return r.fault;
            }
        }
    }
    return std::nullopt;
}

}  // namespace mode13::import
