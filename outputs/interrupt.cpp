/*
 * The first signal is recorded in one atomic and left for the working code to notice; a second
 * one, with no hold alive, cleans up and ends the process from inside the handler. Since a handler
 * can interrupt any instruction, what it shares with ordinary code is lock-free atomics and
 * fixed-size tables, with no locks or allocation. InterruptScope sets this up and takes it down,
 * while InterruptWait and interrupt_poll close the gap between checking for a signal and blocking.
 */
#include "outputs/interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace mode13 {

namespace {

constexpr std::array<int, 3> handled = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> pending{0};
// A count rather than a flag, so that holds can nest.
std::atomic<int> holds{0};
std::atomic<bool> complete{false};  // the work is done: signals change nothing
std::atomic<pid_t> handling_thread{0};
// A null slot is free. Only the pointer is kept, not a copy of the path.
std::array<std::atomic<const char*>, 64> temporaries{};
std::array<std::atomic<const char*>, 8> folders{};
std::array<std::atomic<pid_t>, 16> children{};

std::array<struct sigaction, handled.size()> previous{};
std::array<bool, handled.size()> replaced{};
struct sigaction previous_pipe {};

// Only calls that are safe in a signal handler from here on.

// The signal's default action, which for these ends the process.
void take_default_action(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // A signal is blocked while its own handler runs, so without this unblocking raise would only
    // leave it waiting and return.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

// The files of a folder, then the folder, with system calls alone: the
// folder is read from its start again until it holds nothing more that
// can be removed.
void remove_folder_now(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // The records are read in place as dirent64, so the buffer needs that type's alignment.
    alignas(struct dirent64) char entries[4096];
    // Removing entries can disturb the reading position, hence another pass after each one that
    // removed something. A subfolder cannot be unlinked this way, so it does not keep the loop
    // going.
    for (bool removed = true; removed;) {
        removed = false;
        ::lseek(fd, 0, SEEK_SET);
        for (ssize_t got; (got = ::getdents64(fd, entries, sizeof entries)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                const char* name = entry->d_name;
                const bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
                // The unlinkat stands before "|| removed"; the other way round, the first success
                // would short-circuit the rest of the pass.
                removed = (!dots && ::unlinkat(fd, name, 0) == 0) || removed;
                at += entry->d_reclen;
            }
        }
    }
    ::close(fd);
    ::rmdir(path);
}

[[noreturn]] void end_by(int signal) {
    for (auto& slot : temporaries) {
        if (const char* path = slot.load()) {
            ::unlink(path);
        }
    }
    for (auto& slot : folders) {
        if (const char* path = slot.load()) {
            remove_folder_now(path);
        }
    }
    // Zero marks a free slot and must be skipped: kill with 0 would hit the tool's own process
    // group.
    for (auto& slot : children) {
        if (const pid_t child = slot.load(); child > 0) {
            ::kill(-child, SIGKILL);  // the group it leads, if it leads one
            ::kill(child, SIGKILL);
        }
    }
    take_default_action(signal);
    ::_exit(128 + signal);
}

void on_signal(int signal) {
    if (complete.load()) {
        return;
    }
    // The interrupted code may be about to read errno from its own call.
    const int saved_errno = errno;
    const pid_t main_thread = handling_thread.load();
    if (main_thread != 0 && ::gettid() != main_thread) {
        // The thread that does the work must see its blocking call end.
        ::tgkill(::getpid(), main_thread, signal);
    } else {
        int none = 0;
        // The exchange succeeds only from 0, so the first signal is noted and kept; when it fails,
        // one was already pending.
        if (!pending.compare_exchange_strong(none, signal) && holds.load() == 0) {
            end_by(signal);
        }
    }
    errno = saved_errno;
}

template <typename T, size_t N>
int add_to(std::array<std::atomic<T>, N>& table, T value) {
    // Each slot is claimed by an exchange from empty, so two callers cannot take the same one.
    for (size_t i = 0; i < N; ++i) {
        T empty{};
        if (table[i].compare_exchange_strong(empty, value)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

template <typename T, size_t N>
void forget_in(std::array<std::atomic<T>, N>& table, int handle) {
    if (handle >= 0 && static_cast<size_t>(handle) < N) {
        table[static_cast<size_t>(handle)].store(T{});
    }
}

}  // namespace

// The noted state is cleared before any handler is installed, so a signal that arrives right
// afterwards is not wiped out. The mask keeps the handled signals from interrupting each other's
// handler.
InterruptScope::InterruptScope() {
    pending.store(0);
    complete.store(false);
    handling_thread.store(::gettid());
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal : handled) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR
    for (size_t i = 0; i < handled.size(); ++i) {
        ::sigaction(handled[i], nullptr, &previous[i]);
        replaced[i] = previous[i].sa_handler != SIG_IGN;
        if (replaced[i]) {
            ::sigaction(handled[i], &action, nullptr);
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_pipe);
}

InterruptScope::~InterruptScope() {
    for (size_t i = 0; i < handled.size(); ++i) {
        if (replaced[i]) {
            ::sigaction(handled[i], &previous[i], nullptr);
        }
    }
    ::sigaction(SIGPIPE, &previous_pipe, nullptr);
    // Cleared last, so a handler still running during the restoring can pass its signal on.
    handling_thread.store(0);
}

int interrupt_pending() { return pending.load(); }

void interrupt_note(int signal) {
    int none = 0;
    pending.compare_exchange_strong(none, signal);
}

// SIGTERM, 15, gives 143.
int interrupt_status() {
    const int signal = pending.load();
    return signal != 0 ? 128 + signal : 0;
}

int interrupt_add_temporary(const char* path) { return add_to(temporaries, path); }
void interrupt_forget_temporary(int handle) { forget_in(temporaries, handle); }
int interrupt_add_folder(const char* path) { return add_to(folders, path); }
void interrupt_forget_folder(int handle) { forget_in(folders, handle); }
int interrupt_add_child(pid_t child) { return add_to(children, child); }
void interrupt_forget_child(int handle) { forget_in(children, handle); }

InterruptHold::InterruptHold() { holds.fetch_add(1); }
InterruptHold::~InterruptHold() { holds.fetch_sub(1); }

InterruptWait::InterruptWait() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : handled) {
        sigaddset(&set, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &set, &outside);
}

InterruptWait::~InterruptWait() { ::pthread_sigmask(SIG_SETMASK, &outside, nullptr); }

int interrupt_poll(const InterruptWait& wait, struct pollfd* fds, nfds_t count, int timeout_ms) {
    // 1500 ms becomes 1 s and 500000000 ns; a negative timeout waits without limit.
    const struct timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    return ::ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &wait.outside);
}

void interrupt_run_complete() {
    // Set before pending is cleared: in the other order, a signal between the two would stay
    // noted.
    complete.store(true);
    pending.store(0);
}

void interrupt_end_process() {
    if (complete.load()) {
        // The work is done and the process only ends (which can take a
        // while: a sanitizer's leak check): a signal now has nothing left
        // to stop.
        for (const int signal : handled) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(signal, &ignore, nullptr);
        }
        return;
    }
    // The scope's destructor leaves pending untouched, so this still works after the scope has
    // ended.
    if (const int signal = pending.load()) {
        take_default_action(signal);
    }
}

}  // namespace mode13
