// The machine a timing ran on, as it names itself at run time, for the
// benchmarks' context and the whole-process table.
#pragma once

#include <string>

namespace mode13::bench {

// The processor's model name from /proc/cpuinfo ("unknown" without one),
// with its family and model numbers when it gives them.
std::string processor_name();
// The cores this process may run on.
int usable_cores();
// The three load averages of /proc/loadavg, as written there.
std::string load_average();

}  // namespace mode13::bench
