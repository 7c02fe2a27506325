/*
 * Launches the tool as a child process with fixed signals, environment and descriptors, collects
 * its output and its end, and clears up processes that outlive their parents. A run goes from
 * start_tool, through read_from when its output is piped, to wait_tool, which reaps the child.
 * Separately, processes() takes a snapshot of /proc, and LeftBehind picks from it the children
 * this process has adopted. Because collect() reaps every child, a tool still owned by a
 * ToolProcess must go through wait_tool first, or its status is lost.
 */
#include "tests/tool_process.h"

#include "tests/test_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace mode13::test {

ToolProcess start_tool(const std::vector<std::string>& args, const std::filesystem::path& errors,
                       bool pipe_output, bool ignore_hangup) {
    ToolProcess process;
    int out[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child except for the copy that dup2 puts on
    // its standard output. A read end kept by the child would stop it from ever seeing a closed
    // reader.
    if (pipe_output && ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return process;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (pipe_output) {
        posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stopping, none;
    sigemptyset(&stopping);
    // Resetting SIGHUP to its default here would undo the ignored state the child is meant to
    // inherit, so it is left out of the set in that case.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        if (!(signal == SIGHUP && ignore_hangup)) {
            sigaddset(&stopping, signal);
        }
    }
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &stopping);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> words{MODE13_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into words, which must therefore be complete before this loop and
    // unchanged until the spawn.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The picture's quantiser would start a thread per core in every run.
    std::vector<std::string> variables{"OMP_NUM_THREADS=1"};
    // An inherited setting is dropped so that the child sees just the one above; 16 is the length
    // of the name with its equals sign.
    for (char** v = environ; *v; ++v) {
        if (std::strncmp(*v, "OMP_NUM_THREADS=", 16) != 0) {
            variables.emplace_back(*v);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    // An ignored signal stays ignored across the exec; this process ignores
    // SIGHUP only while it starts the tool.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (ignore_hangup) {
        ::sigaction(SIGHUP, &ignore, &before);
    }
    // posix_spawn returns the error number instead of setting errno, so the message below is made
    // from error.
    const int error = posix_spawn(&process.pid, MODE13_TOOL, &files, &attributes, argv.data(), envp.data());
    if (ignore_hangup) {
        ::sigaction(SIGHUP, &before, nullptr);
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    // The parent must give up its write end, or a reader would never reach the end of the data.
    if (pipe_output) {
        ::close(out[1]);
        process.output = out[0];
    }
    if (error != 0) {
        ADD_FAILURE() << MODE13_TOOL << ": " << std::strerror(error);
        process.pid = -1;
    }
    return process;
}

// Polls instead of blocking, so that the time limit can be applied. Piped output has to be read
// before this call: the read end is closed here, and a tool blocked on a full pipe would not end
// by itself.
ToolEnd wait_tool(ToolProcess& process) {
    ToolEnd end;
    if (process.pid < 0) {
        return end;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(process.pid, &status, WNOHANG);
        if (done == process.pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return end;
        }
        // The loop goes on after the kill, because the process still has to be reaped; its end
        // then shows SIGKILL as the signal.
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "mode13-tool did not end; killed";
            ::kill(process.pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // With pid at -1, a second call returns the default ToolEnd at once.
    process.pid = -1;
    if (process.output >= 0) {
        ::close(process.output);
        process.output = -1;
    }
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    } else {
        end.status = WEXITSTATUS(status);
    }
    return end;
}

// A read error other than EINTR ends the data just as end of file does, and the bytes so far are
// returned. Each request is capped by what is still wanted: for a count of 70000, a full first
// block of 65536 leaves a request for 4464.
std::vector<uint8_t> read_from(int fd, size_t count) {
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    while (bytes.size() < count) {
        const ssize_t got = ::read(fd, block, std::min(sizeof block, count - bytes.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

namespace {

// A file of /proc, empty when it cannot be read: a process that ends
// between the open and the read makes the read fail (ESRCH), which a
// stream reports by throwing.
std::string proc_text(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    const std::vector<uint8_t> bytes = read_from(fd, 1 << 20);
    ::close(fd);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::vector<ProcessSeen> processes() {
    std::vector<ProcessSeen> seen;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // Empty when the process has ended meanwhile.
        const std::string stat = proc_text(entry.path() / "stat");
        ProcessSeen process;
        process.pid = std::stoi(name);
        // "pid (name) state ppid pgrp ...": after the name's closing bracket.
        const size_t close = stat.rfind(')');
        // A process name may contain brackets itself, hence the search for the last one: "12 (a)
        // b) S 1 12" gives state S, parent 1 and group 12.
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d %d", &process.state,
                                                      &process.parent, &process.group) != 3) {
            continue;
        }
        process.command = proc_text(entry.path() / "cmdline");
        // The kernel ends each argument with a zero byte, so the command usually has a trailing
        // space; it is empty for a zombie.
        std::replace(process.command.begin(), process.command.end(), '\0', ' ');
        seen.push_back(process);
    }
    return seen;
}

LeftBehind::LeftBehind() {
    EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << std::strerror(errno);
}

// What this last collection finds is dropped, so a test that wants to check it calls collect()
// itself.
LeftBehind::~LeftBehind() {
    collect();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::vector<std::string> LeftBehind::collect() {
    std::vector<std::string> left;
    // A process left running is killed, then waited for like the zombies.
    for (const ProcessSeen& process : processes()) {
        // Zombies are passed over here, since the wait below reaps and names them.
        if (process.parent == ::getpid() && process.state != 'Z') {
            left.push_back("pid " + std::to_string(process.pid) + " (running: " + process.command + ")");
            ::kill(process.pid, SIGKILL);
        }
    }
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0 && errno == EINTR) {
            continue;
        }
        if (pid < 0) {
            break;  // ECHILD: no child is left
        }
        const std::string name = "pid " + std::to_string(pid);
        // Processes killed above are already listed. The added space keeps "pid 12" from matching
        // an entry for "pid 123".
        if (std::none_of(left.begin(), left.end(), [&](const std::string& l) { return l.rfind(name + " ", 0) == 0; })) {
            left.push_back(name + " (ended, never waited for)");
        }
    }
    return left;
}

}  // namespace mode13::test
