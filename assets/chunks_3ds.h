// The chunk ids of the 3D Studio mesh file, for its reader and its writer.
// The reader enters or handles the first seven and skips all others; the
// writer writes all of them, as a modelling program does.
#pragma once

#include <cstdint>

namespace mode13 {

// The chunks the reader enters or handles.
constexpr uint16_t chunk_main = 0x4D4D;
constexpr uint16_t chunk_mesh_data = 0x3D3D;
constexpr uint16_t chunk_named_object = 0x4000;
constexpr uint16_t chunk_triangle_mesh = 0x4100;
constexpr uint16_t chunk_vertex_list = 0x4110;
constexpr uint16_t chunk_face_list = 0x4120;
constexpr uint16_t chunk_local_axes = 0x4160;

// What a modelling program writes around them, which the reader skips.
constexpr uint16_t chunk_version = 0x0002;
constexpr uint16_t chunk_colour_24 = 0x0011;
constexpr uint16_t chunk_percent = 0x0030;
constexpr uint16_t chunk_master_scale = 0x0100;
constexpr uint16_t chunk_mesh_version = 0x3D3E;
constexpr uint16_t chunk_material_group = 0x4130;
constexpr uint16_t chunk_mapping = 0x4140;
constexpr uint16_t chunk_smoothing = 0x4150;
constexpr uint16_t chunk_material = 0xAFFF;
constexpr uint16_t chunk_material_name = 0xA000;
constexpr uint16_t chunk_ambient = 0xA010;
constexpr uint16_t chunk_diffuse = 0xA020;
constexpr uint16_t chunk_specular = 0xA030;
constexpr uint16_t chunk_shininess = 0xA040;
constexpr uint16_t chunk_shine_strength = 0xA041;
constexpr uint16_t chunk_shading = 0xA100;
constexpr uint16_t chunk_texture_map = 0xA200;
constexpr uint16_t chunk_map_file = 0xA300;
constexpr uint16_t chunk_keyframer = 0xB000;
constexpr uint16_t chunk_object_node = 0xB002;
constexpr uint16_t chunk_key_segment = 0xB008;
constexpr uint16_t chunk_key_current = 0xB009;
constexpr uint16_t chunk_key_header = 0xB00A;
constexpr uint16_t chunk_node_header = 0xB010;
constexpr uint16_t chunk_pivot = 0xB013;
constexpr uint16_t chunk_position_track = 0xB020;
constexpr uint16_t chunk_rotation_track = 0xB021;
constexpr uint16_t chunk_scale_track = 0xB022;
constexpr uint16_t chunk_node_id = 0xB030;

// The clip record, a chunk of this program's own inside the main chunk
// (assets/clip_info.h). No 3D Studio chunk lies in 0x6000..0x6FFF, so no
// reader of the format takes it for one of its own.
constexpr uint16_t chunk_clip = 0x6D13;

}  // namespace mode13
