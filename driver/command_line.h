// What the programs share in reading their command lines with CLI11: a
// usage error is one line that names the word at fault and points to
// --help, and exits with status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "driver/number_text.h"

namespace mode13 {

constexpr int usage_status = 2;

// Runs the parse of app over argv; app and its subcommands must allow
// extras (allow_extras), so that a word no option takes can be named here.
// Gives the exit status when the program should stop here: 0 after --help,
// --help-all (every subcommand's help too) or --version (printed to stdout), 2 after a usage error (printed to stderr
// as one line).
std::optional<int> parse_command_line(CLI::App& app, int argc, const char* const* argv);

// The help of app and, after it, of each of its subcommands under its usage
// line, in the layout help2man makes a man page of.
std::string help_of_all(CLI::App& app);

// One line for a usage error of command (e.g. "mode13-tool render").
int usage_error(const std::string& command, const std::string& what);

}  // namespace mode13
