// mode13-tool as a process of its own, for what a run inside the tests'
// process cannot show: signals, a reader that closes the pipe, several runs
// at once. The program is the one built beside the tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mode13::test {

struct ToolProcess {
    pid_t pid = -1;
    int output = -1;  // the read end of its standard output, when it was asked for
};

// Starts mode13-tool with the arguments (the subcommand first): standard
// input from /dev/null, standard error into the file errors, standard
// output into a pipe (pipe_output) or /dev/null. It starts with the
// default action for SIGINT, SIGTERM, SIGHUP and SIGPIPE and no signal
// blocked, whatever the tests' own process has.
ToolProcess start_tool(const std::vector<std::string>& args, const std::filesystem::path& errors,
                       bool pipe_output = false);

// How a process ended: by a signal, or with an exit status.
struct ToolEnd {
    int signal = 0;   // the signal that ended it; 0 when it exited
    int status = -1;  // its exit status when it exited
};

// Waits for the process; one that has not ended after two minutes is
// killed and counts as a failure.
ToolEnd wait_tool(ToolProcess& process);

// Everything up to the end of the descriptor's data, or the first count
// bytes of it.
std::vector<uint8_t> read_from(int fd, size_t count = SIZE_MAX);

}  // namespace mode13::test
