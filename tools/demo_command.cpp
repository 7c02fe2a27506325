#include <cstdio>

#include "tools/commands.h"

namespace mode13 {

int demo_command(Arguments) {
    std::fprintf(stderr, "mode13-tool demo: not built yet\n");
    return 2;
}

}  // namespace mode13
