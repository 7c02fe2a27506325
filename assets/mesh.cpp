#include "assets/mesh.h"

#include <cstring>

namespace mode13 {

namespace {

void clear_mesh_object(MeshObject& object) {
    std::memset(object.name, 0, sizeof object.name);
    object.vertices.clear();
    object.screen_points.clear();
    object.faces.clear();
    object.matrices.clear();
    object.matrix_written.clear();
    object.next.reset();
}

}  // namespace

void begin_mesh_object(Scene& head, MeshObject*& current, std::string_view name) {
    MeshObject* chosen;
    if (!head) {
        head = std::make_unique<MeshObject>();
        chosen = head.get();
    } else if (current->vertex_count() != 0) {
        current->next = std::make_unique<MeshObject>();
        chosen = current->next.get();
    } else {
        // A named object without vertices (a camera, a light, an empty
        // mesh) gives its place in the list to the one that follows it.
        chosen = current;
    }
    clear_mesh_object(*chosen);
    const size_t length = name.size() < mesh_name_size - 1 ? name.size() : mesh_name_size - 1;
    std::memcpy(chosen->name, name.data(), length);
    current = chosen;
}

MeshObject* find_mesh_object(MeshObject* head, std::string_view name) {
    for (MeshObject* object = head; object; object = object->next.get()) {
        if (std::string_view(object->name) == name) {
            return object;
        }
    }
    return nullptr;
}

}  // namespace mode13
