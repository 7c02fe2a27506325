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

namespace mode13 {

struct RenderOptions {
    std::filesystem::path dir = ".";
    long passes = 0;
    std::string keys, raw, png, gif;
    std::filesystem::path shots = ".";  // where F12 and F11 of the key script write
    // Hundredths of a frame a second, 1 to 5000; unset: the rate the files
    // give (output_rate).
    std::optional<long> fps;
    int scale = 1;
    bool aspect = false;
};

// The status of a command that failed: its fault on stderr and 1; or, when
// a signal stopped it, nothing said and 128 + the signal.
int command_failed(const Fault& error);

int render_command(const RenderOptions& options);
int check_command(const std::filesystem::path& dir);
int dump_command(const std::filesystem::path& file);
int demo_command(const std::filesystem::path& dir);
int import_command(const import::ImportOptions& options, const ReaderLimits& limits, const std::filesystem::path& dir);

// The whole program: the subcommand and its options from argv. A command
// line that is not understood gives one line on stderr and status 2.
int tool_main(int argc, const char* const* argv);

}  // namespace mode13
