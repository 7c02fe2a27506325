// What the programs share in reading their command lines with CLI11: a
// usage error is one line that names the word at fault and points to
// --help, and exits with status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "driver/number_text.h"
#include "driver/viewer.h"

namespace mode13 {

constexpr int usage_status = 2;

// Runs the parse of app over argv; app and its subcommands must allow
// extras (allow_extras), so that a word no option takes can be named here.
// Gives the exit status when the program should stop here: 0 after --help,
// --help-all (every subcommand's help too) or --version (printed to stdout), 2 after a usage error (printed to stderr
// as one line).
std::optional<int> parse_command_line(CLI::App& app, int argc, const char* const* argv);

// The help of app and, after it, of each of its subcommands under its usage
// line, in the layout help2man makes a man page of; app's footer comes last.
std::string help_of_all(CLI::App& app);

// The last line of a program's --help: the pages of the user guide in the
// source, and the program's man page.
std::string more_help_line(const std::string& program);

// One line for a usage error of command (e.g. "mode13-tool render").
int usage_error(const std::string& command, const std::string& what);

// The view of --view YAW[,PITCH[,DISTANCE]]: yaw and pitch in whole
// degrees from -3600 to 3600, the distance in whole scene units from
// -100000 to 100000, the start view's pitch and distance where left out;
// the frame and the pause as the start view has them. None when the text
// is not such a view.
std::optional<ViewState> view_option(const std::string& text);

// What --help says of --view.
extern const char* const view_option_help;

// The view of --view into view, when app's command line gave it; the usage
// message when its text is no view.
std::optional<std::string> take_view_option(const CLI::App& app, const std::string& text, ViewState& view);

}  // namespace mode13
