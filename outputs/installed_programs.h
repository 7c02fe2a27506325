// The programs that mode13-tool and the viewer run as child processes,
// found beside the running program first, then where they are installed:
// the libexec folder beside the program's bin.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "assets/fault.h"

namespace mode13 {

// The folder of the running program; empty when it cannot be known.
std::filesystem::path own_folder();

// The program named name, or the fault naming both places it was looked
// for in; used_for says in a few words what needs it.
std::optional<Fault> find_installed_program(const std::string& name, const std::string& used_for,
                                            std::filesystem::path& program);

// In a child process between fork and exec: the default action for the
// signals the tool handles (one it found ignored stays so), put back before the signals it held back are
// let in again. Only calls that are safe there.
void child_default_signals();

}  // namespace mode13
