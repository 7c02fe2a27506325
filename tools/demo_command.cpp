// mode13-tool demo DIR: writes the demo character's mesh file, keyframe
// script and title picture into DIR, made by our own code and the same
// bytes on every run.
#include <string>

#include "driver/viewer.h"
#include "tools/commands.h"
#include "tools/demo/demo.h"
#include "tools/output_file.h"

namespace mode13 {

int demo_command(const std::filesystem::path& dir) {
    const demo::Figure figure = demo::build_figure();
    const std::vector<uint8_t> mesh = demo::write_3ds(figure);
    const std::string script = demo::write_vue(figure);
    const std::vector<uint8_t> picture = demo::write_pcx(demo::paint_picture(), 320, 200);

    // The three files go in together, so that DIR never holds half a
    // character.
    const NamedBytes files[] = {
        {character_mesh_file, mesh},
        {character_script_file, text_bytes(script)},
        {picture_file, picture},
    };
    if (auto error = write_files_together(dir, files)) {
        return command_failed(*error);
    }
    return 0;
}

}  // namespace mode13
