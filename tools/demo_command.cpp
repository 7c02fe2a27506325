// mode13-tool demo DIR: writes the demo character's mesh file, keyframe
// script and title picture into DIR, made by our own code and the same
// bytes on every run.
#include <string>
#include <system_error>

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
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        print_fault({dir.string(), "", "cannot be made a folder: " + error.message()});
        return 1;
    }

    const demo::CharacterFiles files = demo::demo_character();
    const auto script_bytes = std::span(reinterpret_cast<const uint8_t*>(files.script.data()), files.script.size());
    const bool ok = write_whole(dir / character_mesh_file, files.mesh) &&
                    write_whole(dir / character_script_file, script_bytes) &&
                    write_whole(dir / picture_file, files.picture);
    return ok ? 0 : 1;
}

}  // namespace mode13
