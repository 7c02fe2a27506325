// mode13-tool demo DIR: writes the demo character's mesh file, keyframe
// script and title picture into DIR, made by our own code and the same
// bytes on every run.
#include <string>

#include "driver/viewer.h"
#include "tools/commands.h"
#include "tools/demo/demo.h"
#include "tools/output_file.h"

namespace mode13 {

namespace {

bool write_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    OutputFile out;
    std::optional<Fault> error = output_open(out, path);
    if (!error) {
        output_write(out, bytes);
        error = output_commit(out);
    }
    if (error) {
        print_fault(*error);
        return false;
    }
    return true;
}

}  // namespace

int demo_command(const std::filesystem::path& dir) {
    if (auto error = make_folder(dir)) {
        print_fault(*error);
        return 1;
    }

    const demo::Figure figure = demo::build_figure();
    const std::vector<uint8_t> mesh = demo::write_3ds(figure);
    const std::string script = demo::write_vue(figure);
    const std::vector<uint8_t> picture = demo::write_pcx(demo::paint_picture(), 320, 200);

    const auto script_bytes = std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size());
    const bool ok = write_whole(dir / character_mesh_file, mesh) && write_whole(dir / character_script_file, script_bytes) &&
                    write_whole(dir / picture_file, picture);
    return ok ? 0 : 1;
}

}  // namespace mode13
