// The 3D Studio mesh file: a tree of chunks, each a 16-bit id, a 32-bit
// length that counts its 6 header bytes, its data and its sub-chunks, then
// the data and the sub-chunks. Numbers are little-endian, floats IEEE 754
// single precision.
#include "assets/write_3ds.h"

#include <cmath>
#include <cstring>

#include "assets/chunks_3ds.h"
#include "assets/frames.h"

namespace mode13 {

namespace {

constexpr const char* material_name = "FIGURE";
constexpr const char* texture_file = "TITLE2.PCX";

struct ChunkWriter {
    std::vector<uint8_t> bytes;
    std::vector<size_t> open;  // where each open chunk's header starts

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v & 0xFF));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v & 0xFFFF));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        u8(0);
    }
    void begin(uint16_t id) {
        open.push_back(bytes.size());
        u16(id);
        u32(0);  // length, filled in by end()
    }
    void end() {
        const size_t start = open.back();
        open.pop_back();
        const auto length = static_cast<uint32_t>(bytes.size() - start);
        for (int i = 0; i < 4; ++i) {
            bytes[start + 2 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
        }
    }
};


void colour(ChunkWriter& w, uint16_t id, uint8_t r, uint8_t g, uint8_t b) {
    w.begin(id);
    w.begin(chunk_colour_24);
    w.u8(r);
    w.u8(g);
    w.u8(b);
    w.end();
    w.end();
}

void percent(ChunkWriter& w, uint16_t id, uint16_t value) {
    w.begin(id);
    w.begin(chunk_percent);
    w.u16(value);
    w.end();
    w.end();
}

void material(ChunkWriter& w) {
    w.begin(chunk_material);
    w.begin(chunk_material_name);
    w.text(material_name);
    w.end();
    colour(w, chunk_ambient, 60, 36, 8);
    colour(w, chunk_diffuse, 224, 150, 40);
    colour(w, chunk_specular, 255, 236, 180);
    percent(w, chunk_shininess, 30);
    percent(w, chunk_shine_strength, 60);
    w.begin(chunk_shading);
    w.u16(3);  // Phong
    w.end();
    w.begin(chunk_texture_map);
    w.begin(chunk_percent);
    w.u16(100);
    w.end();
    w.begin(chunk_map_file);
    w.text(texture_file);
    w.end();
    w.end();
    w.end();
}

void named_object(ChunkWriter& w, const MeshPart& part) {
    w.begin(chunk_named_object);
    w.text(part.name);
    w.begin(chunk_triangle_mesh);

    w.begin(chunk_vertex_list);
    w.u16(static_cast<uint16_t>(part.vertices.size()));
    for (const Vertex& v : part.vertices) {
        w.f32(v.x);
        w.f32(v.y);
        w.f32(v.z);
    }
    w.end();

    if (!part.mapping.empty()) {
        w.begin(chunk_mapping);
        w.u16(static_cast<uint16_t>(part.mapping.size()));
        for (const auto& uv : part.mapping) {
            w.f32(uv[0]);
            w.f32(uv[1]);
        }
        w.end();
    }

    w.begin(chunk_local_axes);
    for (const float value : rest_axes(part)) {
        w.f32(value);
    }
    w.end();

    w.begin(chunk_face_list);
    w.u16(static_cast<uint16_t>(part.faces.size()));
    for (size_t i = 0; i < part.faces.size(); ++i) {
        for (const uint16_t corner : part.faces[i]) {
            w.u16(corner);
        }
        w.u16(part.face_flags[i]);
    }
    w.begin(chunk_material_group);
    w.text(material_name);
    w.u16(static_cast<uint16_t>(part.faces.size()));
    for (size_t i = 0; i < part.faces.size(); ++i) {
        w.u16(static_cast<uint16_t>(i));
    }
    w.end();
    w.begin(chunk_smoothing);
    for (size_t i = 0; i < part.faces.size(); ++i) {
        w.u32(1);
    }
    w.end();
    w.end();  // face list

    w.end();  // triangle mesh
    w.end();  // named object
}

// A track of one key at frame 0: flags, two unused words, the key count,
// then per key its frame and its (empty) spline flags before the values.
void track_start(ChunkWriter& w, uint16_t id) {
    w.begin(id);
    w.u16(0);
    w.u32(0);
    w.u32(0);
    w.u32(1);
    w.u32(0);
    w.u16(0);
}

// The rotation of a part's own axes as the keyframer's angle and axis. The
// keyframer turns by its angle clockwise about the axis, seen from the
// axis's tip, so the angle written is the negative of the right-handed one.
// Without own axes the part is not turned: angle 0 about z.
std::array<float, 4> key_rotation(const MeshPart& part) {
    if (!part.axes) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    const AxesPlacement& a = *part.axes;
    // r[i][j]: row i of column j; the columns are the X, Y and Z axes.
    const double r[3][3] = {{a[0], a[3], a[6]}, {a[1], a[4], a[7]}, {a[2], a[5], a[8]}};
    // The unit quaternion (w, x, y, z) of the rotation, from the largest of
    // its four squares so that nothing is divided by a small number.
    const double trace = r[0][0] + r[1][1] + r[2][2];
    double w, x, y, z;
    if (trace >= r[0][0] && trace >= r[1][1] && trace >= r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + trace);
        w = s / 4.0, x = (r[2][1] - r[1][2]) / s, y = (r[0][2] - r[2][0]) / s, z = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] >= r[1][1] && r[0][0] >= r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        w = (r[2][1] - r[1][2]) / s, x = s / 4.0, y = (r[0][1] + r[1][0]) / s, z = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] >= r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        w = (r[0][2] - r[2][0]) / s, x = (r[0][1] + r[1][0]) / s, y = s / 4.0, z = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        w = (r[1][0] - r[0][1]) / s, x = (r[0][2] + r[2][0]) / s, y = (r[1][2] + r[2][1]) / s, z = s / 4.0;
    }
    const double sine = std::sqrt(x * x + y * y + z * z);
    if (!(sine > 1e-9)) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    const double angle = 2.0 * std::atan2(sine, w);
    return {static_cast<float>(-angle), static_cast<float>(x / sine), static_cast<float>(y / sine),
            static_cast<float>(z / sine)};
}

// The keyframer's view of the parts: one node per part with its parent,
// placed in the rest pose. Positions are relative to the parent's joint;
// the node turns by the rotation of the part's own axes, if it has them.
void keyframer(ChunkWriter& w, std::span<const MeshPart> parts) {
    w.begin(chunk_keyframer);
    w.begin(chunk_key_header);
    w.u16(5);
    w.text("MODE13");
    w.u32(last_frame);
    w.end();
    w.begin(chunk_key_segment);
    w.u32(0);
    w.u32(last_frame);
    w.end();
    w.begin(chunk_key_current);
    w.u32(0);
    w.end();
    for (size_t i = 0; i < parts.size(); ++i) {
        const MeshPart& part = parts[i];
        w.begin(chunk_object_node);
        w.begin(chunk_node_id);
        w.u16(static_cast<uint16_t>(i));
        w.end();
        w.begin(chunk_node_header);
        w.text(part.name);
        w.u16(0);
        w.u16(0);
        w.u16(static_cast<uint16_t>(part.parent));  // -1 (0xFFFF) for the root
        w.end();
        w.begin(chunk_pivot);
        w.f32(0.0f);
        w.f32(0.0f);
        w.f32(0.0f);
        w.end();
        Vertex position = part.joint;
        if (part.parent >= 0) {
            const Vertex& up = parts[static_cast<size_t>(part.parent)].joint;
            position = {part.joint.x - up.x, part.joint.y - up.y, part.joint.z - up.z};
        }
        track_start(w, chunk_position_track);
        w.f32(position.x);
        w.f32(position.y);
        w.f32(position.z);
        w.end();
        track_start(w, chunk_rotation_track);
        for (const float value : key_rotation(part)) {  // angle, then the axis
            w.f32(value);
        }
        w.end();
        track_start(w, chunk_scale_track);
        w.f32(1.0f);
        w.f32(1.0f);
        w.f32(1.0f);
        w.end();
        w.end();
    }
    w.end();
}

}  // namespace

AxesPlacement rest_axes(const MeshPart& part) {
    if (part.axes) {
        return *part.axes;
    }
    return {1, 0, 0, 0, 1, 0, 0, 0, 1, part.joint.x, part.joint.y, part.joint.z};
}

std::vector<uint8_t> write_3ds(std::span<const MeshPart> parts, const std::optional<ClipInfo>& clip) {
    ChunkWriter w;
    w.begin(chunk_main);
    w.begin(chunk_version);
    w.u32(3);
    w.end();
    w.begin(chunk_mesh_data);
    w.begin(chunk_mesh_version);
    w.u32(3);
    w.end();
    w.begin(chunk_master_scale);
    w.f32(1.0f);
    w.end();
    material(w);
    for (const MeshPart& part : parts) {
        named_object(w, part);
    }
    w.end();  // mesh data
    keyframer(w, parts);
    if (clip) {
        w.begin(chunk_clip);
        const std::vector<uint8_t> data = clip_chunk_data(*clip);
        w.bytes.insert(w.bytes.end(), data.begin(), data.end());
        w.end();
    }
    w.end();  // main
    return std::move(w.bytes);
}

}  // namespace mode13
