#include <cstdio>

#include "tools/commands.h"

namespace mode13 {

int dump_command(Arguments) {
    std::fprintf(stderr, "mode13-tool dump: not built yet\n");
    return 2;
}

}  // namespace mode13
