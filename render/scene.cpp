#include "render/scene.h"

#include <vector>

#include "math/angle.h"
#include "math/matrix.h"
#include "render/project.h"
#include "render/render_state.h"

namespace mode13 {

namespace {

// Degrees as the rotations take them: angle units in 16 bits. 65536 is a
// multiple of a full turn, so keeping the low 16 bits never changes the
// table entry that is read.
int16_t angle_units(int32_t degrees) { return static_cast<int16_t>(degrees_to_units(degrees)); }

// The objects of the frame being drawn; kept so that drawing allocates only
// when a scene has more objects than any before it.
std::vector<DrawItem> frame_items;

}  // namespace

void draw_scene(int32_t distance, int32_t pitch, int32_t yaw, int32_t roll, int32_t frame,
                MeshObject* scene, int32_t mode) {
    prepare_frame();

    Matrix camera;
    matrix_identity(camera);
    // Converted afresh on every call from the angles the caller accumulates,
    // so a run of 2-degree steps turns by 11, 22, 34, ... units.
    const int16_t pitch_units = angle_units(pitch);
    const int16_t yaw_units = angle_units(yaw);
    const int16_t roll_units = angle_units(roll);
    if (mode != draw_mode_textured) {
        return;  // the background alone
    }

    matrix_rotate_z(camera, roll_units);
    matrix_rotate_x(camera, pitch_units);
    matrix_rotate_y(camera, yaw_units);
    matrix_translate(camera, 0.0f, 0.0f, static_cast<float>(distance));

    frame_items.clear();
    for (MeshObject* object = scene; object != nullptr; object = object->next.get()) {
        // An object without faces draws nothing; the loader guarantees frame
        // matrices only for objects with faces, so it may have none to read.
        if (object->faces.empty()) {
            continue;
        }
        if (frame < 0 || static_cast<size_t>(frame) >= object->matrices.size()) {
            continue;  // no placement for this frame
        }
        DrawItem& item = frame_items.emplace_back();
        item.object = object;
        matrix_concatenate(object->matrices[static_cast<size_t>(frame)], camera, item.matrix);
    }
    draw_mesh_objects(frame_items);
}

}  // namespace mode13
