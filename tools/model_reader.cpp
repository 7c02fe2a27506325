#include "tools/model_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "import/worker_protocol.h"
#include "tools/interrupt.h"

namespace mode13 {

namespace {

std::filesystem::path reader_program;  // set by set_model_reader_program; empty: looked for

// A descriptor closed however the run ends.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd_) : fd(fd_) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    void close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

// The same descriptor moved to 10 or above, closed on exec: the child's
// 0 to 3 are set from descriptors that can be none of them.
int high_descriptor(int fd) {
    if (fd < 0) {
        return fd;
    }
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

// The folder of the running program.
std::filesystem::path own_folder() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program.parent_path();
}

std::optional<Fault> find_reader(std::filesystem::path& program) {
    if (!reader_program.empty()) {
        program = reader_program;
        return std::nullopt;
    }
    const std::filesystem::path folder = own_folder();
    const std::filesystem::path beside = folder / import::worker_program;
    const std::filesystem::path installed = (folder / MODE13_READER_FROM_BINDIR / import::worker_program).lexically_normal();
    for (const auto& candidate : {beside, installed}) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            program = candidate;
            return std::nullopt;
        }
    }
    return Fault{import::worker_program, "",
                 "is neither in " + folder.string() + " nor in " + installed.parent_path().string() +
                     ": mode13-tool import reads models with it"};
}

// The child, between fork and exec: only calls that are safe there.
[[noreturn]] void become_reader(const char* program, char* const* argv, pid_t parent, int null_fd, int reply_fd,
                                uint64_t memory) {
    // A process group of its own, which the tool kills whole on a time-out,
    // and which a terminal's Ctrl-C does not reach: the tool decides. It
    // dies with the tool.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        _exit(import::worker_exec_status);
    }
    const struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
#ifndef MODE13_ADDRESS_SANITIZER
    // The sanitizer's shadow memory takes terabytes of address space: its
    // build watches the child's resident memory instead (see read_model).
    const struct rlimit space = {memory, memory};
    ::setrlimit(RLIMIT_AS, &space);
#else
    (void)memory;
#endif
    // The tool's handlers go before its held-back signals are let in; a
    // signal that was ignored when the tool started (nohup's SIGHUP) stays
    // ignored here too. SIGPIPE, which the tool ignores for itself, ends
    // the reader as it would any program.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        if (signal == SIGPIPE || now.sa_handler != SIG_IGN) {
            ::sigaction(signal, &plain, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of the reader's own output reaches the user: only the tool's
    // one line says what happened.
    if (::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 || ::dup2(null_fd, 2) < 0 ||
        ::dup2(reply_fd, import::worker_reply_fd) < 0) {
        _exit(import::worker_exec_status);
    }
    ::close_range(import::worker_reply_fd + 1, ~0u, 0);
    ::execv(program, argv);
    _exit(import::worker_exec_status);
}

// The child's resident memory in bytes; 0 when it cannot be told.
uint64_t resident_memory(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/statm";
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char text[128];
    const ssize_t n = file.fd < 0 ? -1 : ::read(file.fd, text, sizeof text - 1);
    if (n <= 0) {
        return 0;
    }
    const char* end = text + n;
    const char* space = std::find(static_cast<const char*>(text), end, ' ');  // the first number is the size, the second the resident pages
    uint64_t pages = 0;
    if (space == end || std::from_chars(space + 1, end, pages).ec != std::errc{}) {
        return 0;
    }
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// How the child ended.
struct ReaderEnd {
    int status = 0;            // waitpid's
    bool too_long = false;     // killed at the time limit
    bool too_large = false;    // killed above the memory limit
    bool reply_over = false;   // killed for a reply beyond every bound
    bool interrupted = false;  // killed for a signal to the tool
};

// Reads the reply as it comes until the child has ended, and ends it at
// the limits or when a signal comes to the tool.
ReaderEnd wait_for_reader(const InterruptWait& wait, pid_t pid, int reply_fd, const ReaderLimits& limits,
                          uint64_t memory, std::vector<uint8_t>& reply) {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::seconds(limits.seconds);
#ifdef MODE13_ADDRESS_SANITIZER
    constexpr int watch_ms = 10;  // how often the resident memory is looked at
#else
    constexpr int watch_ms = 1000;
#endif
    ReaderEnd end;
    bool replied = false;  // the child closed its end of the pipe
    for (;;) {
        if (interrupt_pending()) {
            end.interrupted = true;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            end.too_long = true;
            break;
        }
        const int wait_ms = static_cast<int>(std::min<long long>(left, replied ? 5 : watch_ms));
        if (!replied) {
            struct pollfd ready = {reply_fd, POLLIN, 0};
            if (interrupt_poll(wait, &ready, 1, wait_ms) > 0) {
                uint8_t chunk[65536];
                const ssize_t n = ::read(reply_fd, chunk, sizeof chunk);
                if (n > 0) {
                    reply.insert(reply.end(), chunk, chunk + n);
                    if (reply.size() > import::largest_reply) {
                        end.reply_over = true;
                        break;
                    }
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    replied = true;
                }
            }
        } else {
            const pid_t done = ::waitpid(pid, &end.status, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) {
                return end;
            }
            interrupt_poll(wait, nullptr, 0, wait_ms);
        }
#ifdef MODE13_ADDRESS_SANITIZER
        if (resident_memory(pid) > memory) {
            end.too_large = true;
            break;
        }
#else
        (void)memory;
        (void)resident_memory;
#endif
    }
    // The whole group: whatever the reader started goes with it.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

// "segmentation fault", "aborted", "bus error", ...
std::string signal_text(int signal) {
    std::string text = ::strsignal(signal);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

}  // namespace

void set_model_reader_program(const std::filesystem::path& program) { reader_program = program; }

uint64_t default_reader_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2 : uint64_t{4} << 30;
}

std::optional<uint64_t> parse_memory_size(const std::string& text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || rest == text.data() || end - rest > 1) {
        return std::nullopt;
    }
    int shift = 0;
    if (rest != end) {
        const std::string_view units = "KMGT";
        const size_t unit = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(*rest))));
        if (unit == std::string_view::npos) {
            return std::nullopt;
        }
        shift = 10 * static_cast<int>(unit + 1);
    }
    if (value > (uint64_t{1} << 60) >> shift) {
        return std::nullopt;
    }
    return value << shift;
}

std::string memory_size_text(uint64_t bytes) {
    const char* const names[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (unit < 4 && bytes >= uint64_t{1} << (10 * (unit + 1))) {
        ++unit;
    }
    const uint64_t size = uint64_t{1} << (10 * unit);
    std::string text = std::to_string(bytes / size);
    const uint64_t tenths = bytes % size * 10 / size;  // cut, not rounded: "more than" stays true
    if (tenths > 0) {
        text += "." + std::to_string(tenths);
    }
    return text + " " + names[unit];
}

std::optional<Fault> read_model(const import::ImportOptions& options, const ReaderLimits& limits,
                                import::ImportedCharacter& character) {
    character = import::ImportedCharacter{};
    std::filesystem::path program;
    if (auto error = find_reader(program)) {
        return error;
    }
    const uint64_t memory = limits.memory > 0 ? limits.memory : default_reader_memory();
    const std::string label = options.model.string();
    const auto reader_fault = [&](const std::string& what) { return Fault{label, "", "the model reader " + what}; };

    // Everything the child needs is made before the fork.
    std::vector<std::string> args = import::worker_arguments(options);
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return reader_fault(std::string("cannot be started: ") + std::strerror(errno));
    }
    Descriptor reply_end(high_descriptor(ends[0])), child_end(high_descriptor(ends[1]));
    Descriptor null(high_descriptor(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (reply_end.fd < 0 || child_end.fd < 0 || null.fd < 0) {
        return reader_fault(std::string("cannot be started: ") + std::strerror(errno));
    }
    // From here a signal to the tool cannot slip in unseen: it is held back
    // until the wait for the reader, which it then ends; the reader is
    // killed and waited for, and the command ends as interrupted.
    const InterruptWait wait;
    if (interrupt_pending()) {
        return reader_fault("was interrupted");
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return reader_fault(std::string("cannot be started: ") + std::strerror(errno));
    }
    if (pid == 0) {
        become_reader(program.c_str(), argv.data(), parent, null.fd, child_end.fd, memory);
    }
    ::setpgid(pid, pid);  // as the child does itself, whichever comes first
    const int registration = interrupt_add_child(pid);  // a second signal kills it from the handler
    child_end.close();
    null.close();

    std::vector<uint8_t> bytes;
    const ReaderEnd end = wait_for_reader(wait, pid, reply_end.fd, limits, memory, bytes);
    interrupt_forget_child(registration);
    const int status = end.status;
    if (end.interrupted) {
        return reader_fault("was interrupted");
    }
    if (end.too_long) {
        return reader_fault("took longer than " + std::to_string(limits.seconds) + " s");
    }
    if (end.too_large || (WIFEXITED(status) && WEXITSTATUS(status) == import::worker_memory_status)) {
        return reader_fault("needed more than " + memory_size_text(memory));
    }
    if (end.reply_over) {
        return reader_fault("sent more than " + std::to_string(import::largest_reply) + " bytes");
    }
    if (WIFSIGNALED(status)) {
        return reader_fault(WTERMSIG(status) == SIGKILL ? "was killed" : "crashed (" + signal_text(WTERMSIG(status)) + ")");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == import::worker_exec_status) {
        return reader_fault(program.string() + " cannot be run");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return reader_fault("stopped with status " + std::to_string(WEXITSTATUS(status)));
    }
    import::WorkerReply reply;
    if (auto what = import::decode_reply(bytes, reply)) {
        return reader_fault("sent a reply that is not one: " + *what);
    }
    if (reply.fault) {
        return reply.fault;
    }
    character = std::move(reply.character);
    return std::nullopt;
}

}  // namespace mode13
