/*
 * Fills the scene from the mesh and its keyframe script, then decodes picture and palette from one
 * PCX file, stopping at the first error.
 */
#include "bench/straight/straight_files.h"

#include "assets/frames.h"
#include "assets/pcx.h"
#include "assets/read_3ds.h"
#include "assets/read_vue.h"

namespace mode13 {

std::optional<Fault> load_straight_files(const std::filesystem::path& dir, Scene& scene, std::vector<uint8_t>& picture,
                                         std::array<uint8_t, palette_size>& palette) {
    if (auto error = read_3ds_mesh(dir / "zembrolt.3ds", scene)) {
        return error;
    }
    // With an empty scene the script is neither read nor checked, and the call can still succeed,
    // leaving the caller a null scene.get().
    if (scene) {
        const std::filesystem::path script = dir / "zembrolt.vue";
        if (auto error = read_vue_animation(script, scene.get(), frame_limit)) {
            return error;
        }
        if (auto error = check_frames_filled(scene.get(), last_frame, script.string())) {
            return error;
        }
    }
    std::optional<PcxPicture> pcx;
    if (auto error = read_pcx_picture(dir / "title2.pcx", pcx)) {
        return error;
    }
    decode_pcx_palette(*pcx, palette);
    decode_pcx_pixels(*pcx, picture);
    return std::nullopt;
}

}  // namespace mode13
