/*
 * Makes the demo character's three files in memory; nothing is written to disk here.
 */
#include <span>

#include "assets/frames.h"
#include "assets/write_3ds.h"
#include "assets/write_pcx.h"
#include "assets/write_vue.h"
#include "demo_character/demo.h"

namespace mode13::demo {

std::string figure_script(const Figure& figure) {
    std::vector<std::string> names;
    for (const MeshPart& part : figure.parts) {
        names.push_back(part.name);
    }
    std::vector<std::vector<AxesPlacement>> frames;
    // Frames are added in rising order from 0, so a frame's index in the list is its number.
    for (int frame = 0; frame < script_frames; ++frame) {
        frames.push_back(pose_figure(figure, frame));
    }
    return write_vue(names, frames);
}

CharacterFiles demo_character() {
    const Figure figure = build_figure();
    const Picture picture = paint_picture();
    // Mesh and script come from the same figure, so their part names agree.
    return {write_3ds(figure.parts), figure_script(figure),
            write_pcx(picture.pixels, picture.palette, screen_width, screen_height)};
}

}  // namespace mode13::demo
