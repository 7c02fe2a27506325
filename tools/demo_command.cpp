// mode13-tool demo DIR: writes the demo character's mesh file, keyframe
// script and title picture into DIR, made by our own code and the same
// bytes on every run.
#include <string>

#include "demo_character/demo.h"
#include "load/viewer_files.h"
#include "outputs/output_file.h"
#include "tools/commands.h"

namespace mode13 {

int demo_command(const std::filesystem::path& dir) {
    const demo::CharacterFiles character = demo::demo_character();

    // The three files go in together, so that DIR never holds half a
    // character.
    const NamedBytes files[] = {
        {character_mesh_file, character.mesh},
        {character_script_file, text_bytes(character.script)},
        {picture_file, character.picture},
    };
    if (auto error = write_files_together(dir, files)) {
        return command_failed(*error);
    }
    return 0;
}

}  // namespace mode13
