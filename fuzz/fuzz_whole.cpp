// libFuzzer entry: start-up and a few passes of the frame loop.
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A finding the sanitizers cannot see: say what it is and crash.
    if (const std::string problem = mode13::fuzz::run_whole_input({data, size}); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
