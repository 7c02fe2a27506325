// Ending a command of mode13-tool cleanly on SIGINT, SIGTERM and SIGHUP,
// and on a reader that closes the pipe early: no temporary file is left
// behind, every output stays as it was, and the run ends as the signal
// would have ended it (status 128 + the signal).
//
// The handlers only note the signal. Work that runs for long asks
// interrupt_pending() between its steps and stops; the calls that can block
// (a write to a pipe, the open of a FIFO, a wait for a child process)
// return EINTR, since the handlers do not restart them, and the caller asks
// again. A command then unwinds as on any failure, but says nothing: its
// outputs remove their temporaries as they are destroyed, and its status is
// interrupt_status(). A signal that lands on another thread is passed on to
// the thread that installed the handlers, so that its blocking call returns.
//
// A second signal while the first is still pending ends the process at
// once, from the handler: it removes every registered temporary (and
// folder of them), kills
// every registered child process and its process group with SIGKILL, and
// ends by the signal. It waits while an InterruptHold lives (a group of
// renames under way).
//
// A wait that must not miss a signal which lands just before it blocks
// (the wait for a child process) holds the signals back with an
// InterruptWait, asks interrupt_pending(), and blocks in interrupt_poll,
// which lets them in only while it waits.
//
// SIGPIPE is ignored meanwhile, so that a write to a pipe whose reader has
// gone fails with EPIPE; the writer notes SIGPIPE with interrupt_note and
// the run ends quietly, as it would have by SIGPIPE.
//
// A signal that was ignored when the handlers are installed (nohup's
// SIGHUP) stays ignored.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>

namespace mode13 {

// Installs the handlers and clears what an earlier run noted; the
// destructor puts back the dispositions found (the tests run the tool
// inside their own process).
struct InterruptScope {
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// The first signal noted since the handlers were installed; 0 when none.
int interrupt_pending();
// Notes a signal as if it had arrived (SIGPIPE, when a write meets EPIPE).
void interrupt_note(int signal);
// 128 + the signal pending (0 when none).
int interrupt_status();

// What the second signal undoes at once. The path must stay valid until it
// is forgotten; a handle of -1 (the table was full) forgets nothing.
int interrupt_add_temporary(const char* path);
void interrupt_forget_temporary(int handle);
// A folder of temporaries (frames not yet moved into place): the files in
// it are removed, then the folder.
int interrupt_add_folder(const char* path);
void interrupt_forget_folder(int handle);
int interrupt_add_child(pid_t child);
void interrupt_forget_child(int handle);

// While one lives, no signal ends the process from its handler; a signal
// that comes is noted and acted on when the work under way is done.
struct InterruptHold {
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;
};

// While one lives, the signals above are held back in this thread, so that
// a signal which comes between a look at interrupt_pending() and a wait
// ends the wait instead of being noted after it has begun. A child process
// forked meanwhile starts with them held back too.
struct InterruptWait {
    InterruptWait();
    ~InterruptWait();
    InterruptWait(const InterruptWait&) = delete;
    InterruptWait& operator=(const InterruptWait&) = delete;
    sigset_t outside;  // the thread's mask before
};

// poll() that lets the signals in while it waits: one that is already
// waiting, or comes meanwhile, ends it with EINTR.
int interrupt_poll(const InterruptWait& wait, struct pollfd* fds, nfds_t count, int timeout_ms);

// Says that the run's work is done (its files are in place): a signal that
// came meanwhile, while the last of them were put in place, is forgotten,
// and one that comes from now on is ignored, so that the run ends with the
// status of a run that was not interrupted.
void interrupt_run_complete();

// For a program's main, after its work: when a signal was noted, ends the
// process by that signal with its default action, as a shell expects of an
// interrupted program. Returns when none was noted; after a run whose work
// was done, the signals are ignored for the rest of the process's end.
void interrupt_end_process();

}  // namespace mode13
