// mode13, the viewer: plays the character of the current folder in a window
// until Esc. --threads N sets how many threads draw each frame (0, the
// default, one per core).
#include <cstdio>
#include <string_view>

#include "driver/viewer.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--threads") {
        if (auto message = mode13::set_render_threads_option(argv[2])) {
            std::fprintf(stderr, "mode13: %s\n", message->c_str());
            return 2;
        }
    }
    if (auto error = mode13::run_viewer(".", -1)) {
        std::fprintf(stderr, "%s\n", mode13::format_read_error(*error).c_str());
        return 1;
    }
    return 0;
}
