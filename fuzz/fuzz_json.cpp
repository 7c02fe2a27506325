// libFuzzer entry: assimp's JSON form of a scene.
#include <cstdio>
#include <cstdlib>

#include "fuzz/import_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A finding the sanitizers cannot see: say what it is and crash.
    if (const std::string problem = mode13::fuzz::read_json_input({data, size}); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
