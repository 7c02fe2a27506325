#include "render/scene.h"

#include "render/render_state.h"

namespace mode13 {

void draw_scene(int32_t distance, int32_t pitch, int32_t yaw, int32_t roll, int32_t frame,
                MeshObject* scene, int32_t mode) {
    (void)distance, (void)pitch, (void)yaw, (void)roll, (void)frame, (void)scene, (void)mode;
    prepare_frame();
}

}  // namespace mode13
