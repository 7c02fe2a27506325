// The subcommands of mode13-tool. The command line is read in
// tool_main.cpp; each subcommand takes its own options and gives the
// process's exit status: 0 on success, 1 for files that cannot be shown or
// written, 128 + the signal when SIGINT, SIGTERM or SIGHUP ended it, or a
// reader that closed the pipe (SIGPIPE).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "assets/fault.h"
#include "import/import.h"
#include "tools/model_reader.h"
#include "tools/sheet_writer.h"

namespace mode13 {

struct RenderOptions {
    std::filesystem::path dir = ".";
    long passes = 0;
    std::string keys, raw, png, gif;
    std::string video, rgb, palette;    // a video, colour frames, the palette
    std::filesystem::path shots = ".";  // where F12, F11 and F10 of the key script write
    // Hundredths of a frame a second, 1 to 5000 (24000 without a GIF);
    // unset: the rate the files give (output_rate).
    std::optional<long> fps;
    std::optional<double> fps_exact;  // --fps as given, which a video keeps
    int scale = 1;
    int video_scale = 4;  // --scale when given
    bool aspect = false;
    ViewState view = start_view;  // the first pass's
    bool orbit = false;           // the yaw turned once round over the passes
    bool transparent = false;     // PNG and GIF pixels no face drew transparent
};

struct SheetCommand {
    std::filesystem::path dir = ".";
    std::string out, json;      // the PNG and its atlas
    SheetOptions sheet;         // the rate aside
    std::optional<double> fps;  // frames a second given on the command line
};

// The status of a command that failed: its fault on stderr and 1; or, when
// a signal stopped it, nothing said and 128 + the signal.
int command_failed(const Fault& error);

int render_command(const RenderOptions& options);
int sheet_command(const SheetCommand& command);
int check_command(const std::filesystem::path& dir);
int dump_command(const std::filesystem::path& file);
int demo_command(const std::filesystem::path& dir);
// A folder that a static web server serves: the page opening on DIR's
// character; the importer's modules only with with_import.
int page_command(const std::filesystem::path& dir, const std::filesystem::path& out, bool with_import);
// Where page_command takes the page's files from, instead of beside the
// program (for the tests).
void set_page_files_folder(const std::filesystem::path& folder);
int import_command(const import::ImportOptions& options, const ReaderLimits& limits, const std::filesystem::path& dir);

// The whole program: the subcommand and its options from argv. A command
// line that is not understood gives one line on stderr and status 2.
int tool_main(int argc, const char* const* argv);

}  // namespace mode13
