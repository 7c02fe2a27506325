// Small 3DS files and keyframe scripts built in code for the reader tests.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "assets/mesh.h"

namespace mode13::test {

using Bytes = std::vector<uint8_t>;

inline void put_u16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void put_u32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
    }
}

inline void put_f32(Bytes& out, float value) { put_u32(out, std::bit_cast<uint32_t>(value)); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A chunk with the length field given outright.
inline Bytes chunk_with_length(uint16_t id, uint32_t length, const Bytes& body = {}) {
    Bytes out;
    put_u16(out, id);
    put_u32(out, length);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A chunk whose length covers its header and body, as writers set it.
inline Bytes chunk(uint16_t id, const Bytes& body = {}) {
    return chunk_with_length(id, static_cast<uint32_t>(6 + body.size()), body);
}

inline Bytes text_z(std::string_view text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

inline Bytes named_object(std::string_view name, const Bytes& sub = {}) {
    return chunk(0x4000, cat({text_z(name), sub}));
}

inline Bytes triangle_mesh(const Bytes& sub) { return chunk(0x4100, sub); }

inline Bytes vertex_list(const std::vector<Vertex>& points) {
    Bytes body;
    put_u16(body, static_cast<uint16_t>(points.size()));
    for (const Vertex& p : points) {
        put_f32(body, p.x);
        put_f32(body, p.y);
        put_f32(body, p.z);
    }
    return chunk(0x4110, body);
}

// Faces as corner a, corner b, corner c and flags; trailing sub-chunks of
// the face list (material groups, smoothing) go inside its length.
inline Bytes face_list(const std::vector<std::array<uint16_t, 4>>& faces, const Bytes& trailing = {}) {
    Bytes body;
    put_u16(body, static_cast<uint16_t>(faces.size()));
    for (const auto& face : faces) {
        for (uint16_t value : face) {
            put_u16(body, value);
        }
    }
    return chunk(0x4120, cat({body, trailing}));
}

inline Bytes local_axes(const std::array<float, 12>& l) {
    Bytes body;
    for (float value : l) {
        put_f32(body, value);
    }
    return chunk(0x4160, body);
}

inline Bytes main_chunk(const Bytes& sub) { return chunk(0x4D4D, sub); }
inline Bytes mesh_data(const Bytes& sub) { return chunk(0x3D3D, sub); }

// One triangle object, nested as writers nest it.
inline Bytes triangle_object(std::string_view name) {
    return named_object(name, triangle_mesh(cat({vertex_list({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}),
                                                 face_list({{0, 1, 2, 7}})})));
}

// A script with frames 0 to last_frame, each placing every named object at
// identity with a translation of the frame number along x.
inline std::string script_for(std::initializer_list<std::string_view> names, int last_frame) {
    std::string text = "VERSION 201\n";
    for (int frame = 0; frame <= last_frame; ++frame) {
        text += "frame " + std::to_string(frame) + "\n";
        for (std::string_view name : names) {
            text += "transform \"" + std::string(name) + "\" 1 0 0 0 1 0 0 0 1 " + std::to_string(frame) +
                    " 0 0\n";
        }
    }
    return text;
}

// A file as a modelling program writes one: a version chunk, a camera whose
// record the next object takes over, a box with local axes and a face list
// with a trailing smoothing chunk, then a keyframer chunk whose length runs
// past the end of the file. Every kind of chunk the walk meets is in it.
inline Bytes chunk_walk_file() {
    return main_chunk(cat({
        chunk(0x0002, {3, 0, 0, 0}),
        mesh_data(cat({named_object("Camera01", chunk(0x4700, Bytes(4, 0))),
                       named_object("box", triangle_mesh(cat({
                                               vertex_list({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                               local_axes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}),
                                               face_list({{0, 1, 2, 0}}, chunk(0x4150, {0, 0, 0, 0})),
                                           })))})),
        chunk_with_length(0xB000, 500),
    }));
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace mode13::test
