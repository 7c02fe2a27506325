#include "assets/read_3ds.h"

#include <algorithm>

#include "assets/byte_cursor.h"

namespace mode13 {

namespace {

constexpr size_t vertex_record_size = 12;  // x, y, z as 32-bit floats
constexpr size_t face_record_size = 8;     // corners a, b, c and the flags, 16 bits each
constexpr size_t local_axes_size = 48;     // twelve 32-bit floats

// The state of one walk.
struct MeshWalk {
    ByteCursor in;
    const std::string& file;
    Scene& head;
    MeshObject* current = nullptr;
    int current_index = -1;  // list position of current
    int record_count = 0;
    // Per list position: where the data of the object's last face list
    // begins, so that a bad corner found after the walk can be placed.
    std::vector<size_t> face_data_offset;
    std::vector<ChunkTrace>* trace;

    Fault fault(size_t at, std::string what) const {
        return Fault{file, "byte " + std::to_string(at), std::move(what)};
    }
};

std::string quoted(const char* name) { return "'" + std::string(name) + "'"; }

// Named object: the name is the bytes up to the first zero byte.
std::optional<Fault> read_named_object(MeshWalk& walk, size_t chunk_offset, ChunkTrace* entry) {
    char name[mesh_name_size] = {};
    size_t length = 0;
    for (;;) {
        uint8_t byte;
        if (!walk.in.read_u8(byte)) {
            return walk.fault(chunk_offset, "object name runs to the end of the file without its zero byte");
        }
        if (byte == 0) {
            break;
        }
        if (length == mesh_name_size - 1) {
            return walk.fault(chunk_offset, "object name is longer than 31 characters");
        }
        name[length++] = static_cast<char>(byte);
    }

    // A record without vertices (a camera, a light, an empty mesh) is taken
    // over by the object that follows it.
    const bool reuse = walk.current != nullptr && walk.current->vertex_count() == 0;
    begin_mesh_object(walk.head, walk.current, std::string_view(name, length));
    if (!reuse) {
        walk.current_index = walk.record_count++;
        walk.face_data_offset.push_back(0);
    }
    if (entry) {
        entry->object = walk.current_index;
        entry->name = name;
        entry->reused = reuse;
    }
    return std::nullopt;
}

// Reads the 16-bit count of a vertex or face list and checks it against the
// largest count a list may hold and against the bytes left in the file, so
// that nothing is allocated that the file could not fill.
std::optional<Fault> read_list_count(MeshWalk& walk, size_t chunk_offset, const char* what,
                                         size_t record_size, int& count) {
    uint16_t raw = 0;
    if (!walk.in.read_u16le(raw)) {
        return walk.fault(chunk_offset, std::string(what) + " count cut short by the end of the file");
    }
    if (raw > max_mesh_count) {
        return walk.fault(chunk_offset, std::string(what) + " count " + std::to_string(raw) + " is above " +
                                            std::to_string(max_mesh_count));
    }
    const size_t needed = raw * record_size;
    if (needed > walk.in.left()) {
        return walk.fault(chunk_offset, std::string(what) + " of " + std::to_string(raw) + " entries needs " +
                                            std::to_string(needed) + " bytes, the file has " +
                                            std::to_string(walk.in.left()) + " left");
    }
    count = raw;
    return std::nullopt;
}

// Vertex list: replaces the current object's vertices and screen points.
std::optional<Fault> read_vertex_list(MeshWalk& walk, size_t chunk_offset, ChunkTrace* entry) {
    int count;
    if (auto error = read_list_count(walk, chunk_offset, "vertex list", vertex_record_size, count)) {
        return error;
    }
    MeshObject& object = *walk.current;
    object.vertices.assign(static_cast<size_t>(count), Vertex{});
    object.screen_points.assign(static_cast<size_t>(count), ScreenPoint{});
    // The count was checked against the bytes left, so every record is there.
    const uint8_t* record = walk.in.rest().data();
    for (Vertex& vertex : object.vertices) {
        vertex = Vertex{f32le_at(record), f32le_at(record + 4), f32le_at(record + 8)};
        record += vertex_record_size;
    }
    walk.in.skip(static_cast<uint64_t>(count) * vertex_record_size);
    if (entry) {
        entry->count = count;
    }
    return std::nullopt;
}

// Face list: replaces the current object's faces; the flags are dropped.
std::optional<Fault> read_face_list(MeshWalk& walk, size_t chunk_offset, ChunkTrace* entry) {
    int count;
    if (auto error = read_list_count(walk, chunk_offset, "face list", face_record_size, count)) {
        return error;
    }
    walk.face_data_offset[static_cast<size_t>(walk.current_index)] = walk.in.position;
    MeshObject& object = *walk.current;
    object.faces.assign(static_cast<size_t>(count), Face{});
    // As the vertices: every record is there.
    const uint8_t* record = walk.in.rest().data();
    for (Face& face : object.faces) {
        face = Face{static_cast<int16_t>(u16le_at(record)), static_cast<int16_t>(u16le_at(record + 2)),
                    static_cast<int16_t>(u16le_at(record + 4))};
        record += face_record_size;
    }
    walk.in.skip(static_cast<uint64_t>(count) * face_record_size);
    if (entry) {
        entry->count = count;
    }
    return std::nullopt;
}

// Local axes: the object's X, Y and Z axes and its origin, in scene
// coordinates. The vertices read so far are moved into those axes, and the
// one-entry matrix takes the axes as the columns of its rotation, so that it
// carries a point given in the object's axes back into the scene.
std::optional<Fault> read_local_axes(MeshWalk& walk, size_t chunk_offset, ChunkTrace* entry) {
    if (walk.in.left() < local_axes_size) {
        return walk.fault(chunk_offset, "local axes need " + std::to_string(local_axes_size) +
                                            " bytes, the file has " + std::to_string(walk.in.left()) +
                                            " left");
    }
    float l[12];
    for (float& value : l) {
        walk.in.read_f32le(value);
    }
    if (entry) {
        std::copy(std::begin(l), std::end(l), entry->axes.begin());
    }
    MeshObject& object = *walk.current;
    for (Vertex& vertex : object.vertices) {
        // Each difference, and each sum of products taken in double in the
        // written order, is rounded to float once.
        const double dx = static_cast<float>(static_cast<double>(vertex.x) - l[9]);
        const double dy = static_cast<float>(static_cast<double>(vertex.y) - l[10]);
        const double dz = static_cast<float>(static_cast<double>(vertex.z) - l[11]);
        vertex.x = static_cast<float>((dx * l[0] + dy * l[1]) + dz * l[2]);
        vertex.y = static_cast<float>((dx * l[3] + dy * l[4]) + dz * l[5]);
        vertex.z = static_cast<float>((dx * l[6] + dy * l[7]) + dz * l[8]);
    }
    object.matrices.assign(1, Matrix{{l[0], l[3], l[6], l[1], l[4], l[7], l[2], l[5], l[8], l[9], l[10], l[11]}});
    object.matrix_written.assign(1, 0);
    return std::nullopt;
}


// After the walk: every corner must name one of its object's final vertices.
std::optional<Fault> check_face_corners(const MeshWalk& walk) {
    int index = 0;
    for (const MeshObject* object = walk.head.get(); object; object = object->next.get(), ++index) {
        const size_t data = walk.face_data_offset[static_cast<size_t>(index)];
        for (size_t f = 0; f < object->faces.size(); ++f) {
            const int16_t corners[3] = {object->faces[f].a, object->faces[f].b, object->faces[f].c};
            for (int k = 0; k < 3; ++k) {
                // Corners are stored as read; taken unsigned, a value of
                // 32768 or more is as far out of range as it looks.
                const int corner = static_cast<uint16_t>(corners[k]);
                if (corner >= object->vertex_count()) {
                    return walk.fault(data + f * face_record_size + 2 * static_cast<size_t>(k),
                                      "face " + std::to_string(f) + " of object " + quoted(object->name) +
                                          " has corner " + std::to_string(corner) + ", not below the vertex count " +
                                          std::to_string(object->vertex_count()));
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Fault> parse_3ds_mesh(std::span<const uint8_t> bytes, const std::string& file_label,
                                        Scene& scene, std::vector<ChunkTrace>* trace) {
    scene.reset();
    MeshWalk walk{ByteCursor{bytes}, file_label, scene, nullptr, -1, 0, {}, trace};

    for (;;) {
        const size_t offset = walk.in.position;
        if (walk.in.left() < chunk_header_size) {
            break;  // fewer than 6 bytes for a header: the walk ends
        }
        uint16_t id = 0;
        uint32_t length = 0;
        walk.in.read_u16le(id);
        walk.in.read_u32le(length);

        const bool entered = id == chunk_main || id == chunk_mesh_data || id == chunk_triangle_mesh;
        const bool handled = id == chunk_named_object || id == chunk_vertex_list || id == chunk_face_list ||
                             id == chunk_local_axes;
        ChunkTrace* entry = nullptr;
        if (trace) {
            entry = &trace->emplace_back();
            entry->offset = offset;
            entry->id = id;
            entry->length = length;
            entry->action = entered ? ChunkAction::entered : handled ? ChunkAction::handled : ChunkAction::skipped;
        }

        if (entered) {
            continue;
        }
        if (!handled) {
            // A length below the header's own size would move the walk
            // backwards, or (at 0) read the same header for ever.
            if (length < chunk_header_size) {
                return walk.fault(offset, "chunk length " + std::to_string(length) + " is below the " +
                                              std::to_string(chunk_header_size) + " bytes of its header");
            }
            const uint64_t data = length - chunk_header_size;
            if (entry && data > walk.in.left()) {
                entry->past_end = true;  // the next header read fails and the walk ends
            }
            walk.in.skip(data);
            continue;
        }
        if (id == chunk_named_object) {
            if (auto error = read_named_object(walk, offset, entry)) {
                return error;
            }
            continue;
        }

        // The lists and the axes belong to the current object.
        if (!walk.current) {
            return walk.fault(offset, std::string(chunk_name(id)) + " before the first named object");
        }
        if (entry) {
            entry->object = walk.current_index;
            entry->name = walk.current->name;
        }
        std::optional<Fault> error;
        if (id == chunk_vertex_list) {
            error = read_vertex_list(walk, offset, entry);
        } else if (id == chunk_face_list) {
            error = read_face_list(walk, offset, entry);
        } else {
            error = read_local_axes(walk, offset, entry);
        }
        if (error) {
            return error;
        }
    }
    return check_face_corners(walk);
}

std::optional<Fault> read_3ds_mesh(const std::filesystem::path& path, Scene& scene) {
    FileBytes bytes;
    bool present = false;
    if (auto error = read_file_bytes_if_present(path, bytes, present)) {
        scene.reset();
        return error;
    }
    // No file is an empty scene, as are no bytes.
    return parse_3ds_mesh(bytes, path.string(), scene);
}

const char* chunk_name(uint16_t id) {
    switch (id) {
    case chunk_main:
        return "main";
    case chunk_mesh_data:
        return "mesh data";
    case chunk_named_object:
        return "named object";
    case chunk_triangle_mesh:
        return "triangle mesh";
    case chunk_vertex_list:
        return "vertex list";
    case chunk_face_list:
        return "face list";
    case chunk_local_axes:
        return "local axes";
    case chunk_clip:
        return "clip record";
    default:
        return "";
    }
}

}  // namespace mode13
