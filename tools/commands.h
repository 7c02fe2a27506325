// The subcommands of mode13-tool. Each takes the arguments after its own name
// and gives the process's exit status.
#pragma once

#include <span>
#include <string_view>

namespace mode13 {

using Arguments = std::span<const std::string_view>;

int render_command(Arguments args);
int check_command(Arguments args);
int dump_command(Arguments args);
int demo_command(Arguments args);
int import_command(Arguments args);

}  // namespace mode13
