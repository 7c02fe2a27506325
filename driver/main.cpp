// mode13, the viewer: plays the character of the current folder in a window
// until Esc.
#include <cstdio>

#include "driver/viewer.h"

int main() {
    if (auto error = mode13::run_viewer(".", -1)) {
        std::fprintf(stderr, "%s\n", mode13::format_read_error(*error).c_str());
        return 1;
    }
    return 0;
}
