/*
 * Reads the machine's own description from Linux at each call: text files under /proc for the
 * processor and the load, the scheduler's affinity mask for the cores.
 */
#include "bench/machine.h"

#include <sched.h>

#include <fstream>

namespace mode13::bench {

std::string processor_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line, name = "unknown", family, model;
    // The first processor's entry is enough: they are all alike here.
    while (std::getline(in, line) && !line.empty()) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const size_t start = line.find_first_not_of(" \t", colon + 1);
        const std::string value = start == std::string::npos ? "" : line.substr(start);
        // The longer key is tested first, since "model name" also begins with "model" and would
        // otherwise be taken as the model number.
        if (line.rfind("model name", 0) == 0) {
            name = value;
        } else if (line.rfind("cpu family", 0) == 0) {
            family = value;
        } else if (line.rfind("model", 0) == 0) {
            model = value;
        }
    }
    if (!family.empty()) {
        name += " (family " + family + ", model " + model + ")";
    }
    return name;
}

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the affinity mask, so a process pinned to two cores gets 2; a failed call gives 0.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace mode13::bench
