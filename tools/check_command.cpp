// mode13-tool check [DIR]: loads the character and the picture from DIR
// exactly as the viewer's start-up does, without touching any display, and
// says what the viewer would show, or why it would refuse the files.
#include <cstdio>
#include <string>

#include "driver/viewer.h"
#include "tools/commands.h"

namespace mode13 {

namespace {

int frames_filled(const MeshObject& object) {
    int filled = 0;
    for (const uint8_t written : object.matrix_written) {
        filled += written != 0;
    }
    return filled;
}

}  // namespace

int check_command(Arguments args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: mode13-tool check [DIR]\n");
        return 2;
    }
    const std::filesystem::path dir = args.empty() ? std::filesystem::path(".") : std::filesystem::path(args[0]);

    // The same reads, in the same order, as the viewer's start-up.
    if (auto error = load_character(dir)) {
        std::fprintf(stderr, "%s\n", format_read_error(*error).c_str());
        return 1;
    }
    std::optional<PcxPicture> picture;
    if (auto error = read_pcx_picture(dir / picture_file, picture)) {
        std::fprintf(stderr, "%s\n", format_read_error(*error).c_str());
        return 1;
    }

    int count = 0;
    for (const MeshObject* object = character_scene.get(); object; object = object->next.get()) {
        ++count;
    }
    std::printf("%s: %d object%s\n", (dir / character_mesh_file).string().c_str(), count, count == 1 ? "" : "s");
    int index = 0;
    for (const MeshObject* object = character_scene.get(); object; object = object->next.get(), ++index) {
        const std::string name = "'" + std::string(object->name) + "'";
        std::printf("  %3d  %-34s vertices %5d  faces %5d  frames filled %2d%s\n", index, name.c_str(),
                    object->vertex_count(), object->face_count(), frames_filled(*object),
                    object->faces.empty() ? "  (no faces: draws nothing)" : "");
    }
    if (count == 0) {
        std::printf("  (no mesh: each frame shows the picture alone)\n");
    }
    std::printf("%s: %d x %d\n", picture->name().c_str(), screen_width, screen_height);
    return 0;
}

}  // namespace mode13
