// mode13-tool sheet: the character's frames from evenly spaced turns of the
// view, laid out as one sprite sheet with its atlas.
#include <string>

#include "driver/run_rate.h"
#include "driver/viewer.h"
#include "outputs/output_file.h"
#include "platform/headless.h"
#include "tools/commands.h"
#include "tools/sheet_png.h"

namespace mode13 {

int sheet_command(const SheetCommand& command) {
    headless_reset();
    if (auto refused = start_viewer(command.dir)) {
        return command_failed(*refused);
    }
    SheetOptions options = command.sheet;
    // The cells last as long as the character's frames: --fps, else the
    // rate of its clip, else 30 frames a second.
    options.rate = output_rate(command.fps, character_clip);
    Sheet sheet;
    auto error = make_sheet(options, palette_shown(), command.out, sheet);
    stop_viewer();
    if (error) {
        return command_failed(*error);
    }
    std::vector<uint8_t> png;
    if (auto failed = encode_sheet_png(command.out, sheet, png)) {
        return command_failed(*failed);
    }
    const std::string image = std::filesystem::path(command.out).filename().string();
    const std::string json = sheet_json(sheet, image, MODE13_VERSION);

    // The picture and its atlas are put in place together, or neither.
    OutputFile png_file, json_file;
    if (auto failed = output_open(png_file, command.out)) {
        return command_failed(*failed);
    }
    if (auto failed = output_open(json_file, command.json)) {
        return command_failed(*failed);
    }
    output_write(png_file, png);
    output_write(json_file, text_bytes(json));
    OutputFile* const files[] = {&png_file, &json_file};
    if (auto failed = output_commit_group(files)) {
        return command_failed(*failed);
    }
    return 0;
}

}  // namespace mode13
