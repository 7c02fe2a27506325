// mode13-tool demo DIR: writes the demo character's mesh file, keyframe
// script and title picture into DIR, made by our own code and the same
// bytes on every run.
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "driver/viewer.h"
#include "tools/commands.h"
#include "tools/demo/demo.h"

namespace mode13 {

namespace {

bool write_whole(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "mode13-tool demo: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

int demo_command(Arguments args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: mode13-tool demo DIR\n");
        return 2;
    }
    const std::filesystem::path dir{std::string(args[0])};
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "mode13-tool demo: cannot make folder %s: %s\n", dir.string().c_str(),
                     error.message().c_str());
        return 1;
    }

    const demo::Figure figure = demo::build_figure();
    const std::vector<uint8_t> mesh = demo::write_3ds(figure);
    const std::string script = demo::write_vue(figure);
    const std::vector<uint8_t> picture = demo::write_pcx(demo::paint_picture(), 320, 200);

    const bool ok = write_whole(dir / character_mesh_file, mesh.data(), mesh.size()) &&
                    write_whole(dir / character_script_file, script.data(), script.size()) &&
                    write_whole(dir / picture_file, picture.data(), picture.size());
    return ok ? 0 : 1;
}

}  // namespace mode13
