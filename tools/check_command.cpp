#include <cstdio>

#include "tools/commands.h"

namespace mode13 {

int check_command(Arguments) {
    std::fprintf(stderr, "mode13-tool check: not built yet\n");
    return 2;
}

}  // namespace mode13
