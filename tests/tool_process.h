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
// blocked, whatever the tests' own process has; with ignore_hangup, SIGHUP
// ignored, as nohup starts a program.
ToolProcess start_tool(const std::vector<std::string>& args, const std::filesystem::path& errors,
                       bool pipe_output = false, bool ignore_hangup = false);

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

// A process as /proc shows it at one moment.
struct ProcessSeen {
    pid_t pid = 0, parent = 0, group = 0;
    char state = 0;       // 'Z' for one that has ended and is not yet waited for
    std::string command;  // its arguments, separated by spaces
};

// Every process there is, zombies too.
std::vector<ProcessSeen> processes();

// While one lives, this process adopts what the processes it starts leave
// behind when they end (it is their children's "subreaper"): a grandchild
// still running, or one that ended and was never waited for, becomes its
// child, and shows.
struct LeftBehind {
    LeftBehind();
    ~LeftBehind();
    LeftBehind(const LeftBehind&) = delete;
    LeftBehind& operator=(const LeftBehind&) = delete;
    // What was left behind since (each as "pid 123 (zombie)" or "pid 123
    // (running)"), killed and waited for; empty when nothing was. Call it
    // after the children the test started itself have been waited for.
    std::vector<std::string> collect();
};

}  // namespace mode13::test
