// mode13-tool: the viewer's companion on the command line.
#include <cstdio>
#include <string_view>
#include <vector>

#include "tools/commands.h"

namespace {

struct Command {
    std::string_view name;
    int (*run)(mode13::Arguments);
    std::string_view usage;
};

constexpr Command commands[] = {
    {"render", mode13::render_command,
     "render [DIR] --passes N [--keys FILE] [--raw FILE] [--png DIR] [--gif FILE] [--fps F] [--threads N]"},
    {"check", mode13::check_command, "check [DIR]"},
    {"dump", mode13::dump_command, "dump FILE.3ds"},
    {"demo", mode13::demo_command, "demo DIR"},
};

int usage() {
    std::fprintf(stderr, "usage:\n");
    for (const Command& command : commands) {
        std::fprintf(stderr, "  mode13-tool %.*s\n", static_cast<int>(command.usage.size()),
                     command.usage.data());
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    for (const Command& command : commands) {
        if (command.name == argv[1]) {
            return command.run(args);
        }
    }
    std::fprintf(stderr, "mode13-tool: unknown command '%s'\n", argv[1]);
    return usage();
}
