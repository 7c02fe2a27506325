// The in-memory scene: a singly linked list of named triangle meshes in the
// order of the mesh file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "math/matrix.h"

namespace mode13 {

struct Vertex {
    float x, y, z;
};

// The twelve numbers that place an object's own axes in the scene, as the
// mesh file's local axes and the script's transforms hold them: its X, Y and
// Z axes, then its origin.
using AxesPlacement = std::array<float, 12>;

// Where a vertex lands on the screen in the current draw: column and row,
// kept as their low 16 bits.
struct ScreenPoint {
    int16_t x, y;
};

// Corner indices into vertices / screen_points, in file order; the order
// fixes the winding and which corner takes which texture corner.
struct Face {
    int16_t a, b, c;
};

constexpr int mesh_name_size = 32;  // 31 characters and the terminating zero

struct MeshObject {
    char name[mesh_name_size];
    std::vector<Vertex> vertices;            // vertex_count = vertices.size(), 0..32767
    std::vector<ScreenPoint> screen_points;  // same count as vertices
    std::vector<Face> faces;                 // face_count = faces.size(), 0..32767
    std::vector<Matrix> matrices;            // entry f places the object at frame f
    // One flag per entry of matrices: set where the animation script wrote
    // the entry, so the loader can tell a filled frame from an unset one.
    std::vector<uint8_t> matrix_written;
    std::unique_ptr<MeshObject> next;

    MeshObject() = default;
    MeshObject(const MeshObject&) = delete;
    MeshObject& operator=(const MeshObject&) = delete;
    // Releases the rest of the list one record at a time, so a file with a
    // great many objects cannot exhaust the stack through nested destructors.
    ~MeshObject() {
        std::unique_ptr<MeshObject> rest = std::move(next);
        while (rest) {
            rest = std::move(rest->next);
        }
    }

    int vertex_count() const { return static_cast<int>(vertices.size()); }
    int face_count() const { return static_cast<int>(faces.size()); }
};

// A scene is known by its head; empty when null.
using Scene = std::unique_ptr<MeshObject>;

// Called at each named-object chunk. Appends a new record, or reuses the
// current one when it has no vertices yet; the chosen record is cleared whole
// and takes the name (at most 31 bytes; the caller refuses longer names).
void begin_mesh_object(Scene& head, MeshObject*& current, std::string_view name);

// The first record from the head whose name equals name exactly.
MeshObject* find_mesh_object(MeshObject* head, std::string_view name);

}  // namespace mode13
