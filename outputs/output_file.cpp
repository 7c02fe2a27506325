#include "outputs/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "outputs/interrupt.h"

namespace fs = std::filesystem;

namespace mode13 {

namespace {

// Bytes go out 1 MiB at a time to a file (a write a frame took 1.7 times
// as long, 4 MiB no less), 64 KiB at a time in place; there a piece of
// 16 KiB or more (a raw frame) is written from where it lies when nothing
// is buffered, so that a reader gets each frame as it comes.
constexpr size_t file_block = size_t{1} << 20;
constexpr size_t in_place_block = size_t{64} << 10;
constexpr size_t direct_piece = size_t{16} << 10;
// How often a FIFO without a reader is tried again.
constexpr int fifo_retry_ms = 5;

Fault cannot_write(const fs::path& path, int error_number) {
    return Fault{path.string(), "", std::string("cannot be written: ") + std::strerror(error_number)};
}

Fault interrupted(const fs::path& path) { return Fault{path.string(), "", "interrupted"}; }

// The fault of a call that failed with errno; EPIPE is the reader gone.
Fault failed_write(const fs::path& path, int error_number) {
    if (error_number == EPIPE) {
        interrupt_note(SIGPIPE);
    }
    return error_number == EINTR && interrupt_pending() ? interrupted(path) : cannot_write(path, error_number);
}

void write_out(OutputFile& out, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size() && !out.error) {
        const ssize_t wrote = ::write(out.fd, bytes.data() + done, bytes.size() - done);
        if (wrote >= 0) {
            done += static_cast<size_t>(wrote);
            // A signal that lands inside a write which has moved some bytes
            // makes it return short instead of failing with EINTR; to a
            // reader that does not read, the next write would block again.
            if (done < bytes.size() && interrupt_pending()) {
                out.error = interrupted(out.path);
            }
        } else if (errno != EINTR || interrupt_pending()) {
            out.error = failed_write(out.path, errno);
        }
    }
}

void flush(OutputFile& out) {
    write_out(out, out.buffer);
    out.buffer.clear();
}

// The descriptor a path names itself, or -1: /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N.
int named_descriptor(const std::string& path) {
    if (path == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (path == "/dev/stderr") {
        return STDERR_FILENO;
    }
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
            int fd = -1;
            const char* first = path.data() + prefix.size();
            const char* last = path.data() + path.size();
            const auto [end, error] = std::from_chars(first, last, fd);
            return error == std::errc{} && end == last ? fd : -1;
        }
    }
    return -1;
}

// A path opened for writing in place; a FIFO waits here for its reader.
int open_in_place(const fs::path& path, const struct stat& info) {
    if (S_ISSOCK(info.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string& name = path.native();
        if (name.size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error_number = errno;
            ::close(fd);
            errno = error_number;
            return -1;
        }
        return fd;
    }
    if (S_ISFIFO(info.st_mode)) {
        // The open is tried without waiting; between tries the signals are
        // let in only while the wait lasts, so one that comes at any moment,
        // even just before an open, ends the wait for a reader at once.
        for (;;) {
            const InterruptWait wait;
            if (interrupt_pending()) {
                errno = EINTR;
                return -1;
            }
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                // Written as any pipe is: a full one waits for its reader.
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            if (errno != ENXIO) {  // ENXIO: no reader yet
                return -1;
            }
            interrupt_poll(wait, nullptr, 0, fifo_retry_ms);
        }
    }
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR || interrupt_pending()) {
            return fd;
        }
    }
}

// Where a chain of symbolic links ends: the first path that is not a link
// (it need not exist). Gives the errno when the chain cannot be followed.
int follow_links(fs::path& path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(info.st_mode)) {
            return 0;
        }
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            return ec.value();
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return ELOOP;
}

// A name of its own beside path, for a temporary or a kept old file.
fs::path name_beside(const fs::path& path, const char* ending) {
    static std::mt19937_64 numbers{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    char number[24];
    std::snprintf(number, sizeof number, "%012llx", static_cast<unsigned long long>(numbers() >> 16));
    return dir / ("." + path.filename().string() + "." + number + ending);
}

// The temporary that will replace target; keep_mode holds the permission
// bits of the file it replaces, if any.
std::optional<Fault> open_replacement(OutputFile& out, std::optional<mode_t> keep_mode) {
    // No signal may end the process between making the temporary and
    // registering it for removal.
    const InterruptHold hold;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path candidate = name_beside(out.target, ".partial");
        out.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out.fd >= 0) {
            out.temporary = candidate;
            out.registration = interrupt_add_temporary(out.temporary.c_str());
            if (keep_mode) {
                ::fchmod(out.fd, *keep_mode);  // where the file system has no modes, the new file's stand
            }
            return std::nullopt;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return cannot_write(out.path, errno);
}

void drop_temporary(OutputFile& out) {
    interrupt_forget_temporary(out.registration);
    out.registration = -1;
    out.temporary.clear();
}

// A lock on a folder, held while a group of files is put in place.
struct FolderLock {
    int fd = -1;
    ~FolderLock() {
        if (fd >= 0) {
            ::close(fd);  // releases the lock
        }
    }
};

std::optional<Fault> lock_the_folder(FolderLock& lock, const fs::path& folder) {
    lock.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd < 0) {
        return cannot_write(folder, errno);
    }
    while (::flock(lock.fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return cannot_write(folder, errno);
        }
        if (interrupt_pending()) {
            return interrupted(folder);
        }
    }
    return std::nullopt;
}

// An output put in place within a group, and where its old file is kept
// until the group is complete (empty when there was none).
struct Placed {
    const OutputFile* out;
    fs::path kept;
};

// Puts the old files back, last first.
void roll_back(const std::vector<Placed>& placed) {
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        if (it->kept.empty()) {
            ::unlink(it->out->target.c_str());
        } else {
            ::rename(it->kept.c_str(), it->out->target.c_str());
        }
    }
}

// Keeps the file at target under a name of its own: a second link to it,
// so that target is never missing, or where the file system has no links,
// the file itself moved there.
int keep_old_file(const fs::path& target, fs::path& kept) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        kept = name_beside(target, ".old");
        if (::link(target.c_str(), kept.c_str()) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    kept = name_beside(target, ".old");
    if (::rename(target.c_str(), kept.c_str()) == 0) {
        return 0;
    }
    const int error_number = errno;
    kept.clear();
    return error_number;
}

std::optional<Fault> write_group(const fs::path& dir, std::span<const NamedBytes> files) {
    std::vector<std::unique_ptr<OutputFile>> outs;
    std::vector<OutputFile*> group;
    for (const NamedBytes& file : files) {
        outs.push_back(std::make_unique<OutputFile>());
        group.push_back(outs.back().get());
        if (auto error = output_open(*outs.back(), dir / file.name)) {
            return error;
        }
        output_write(*outs.back(), file.bytes);
    }
    return output_commit_group(group, dir);
}

}  // namespace

OutputFile::~OutputFile() {
    if (fd >= 0) {
        ::close(fd);
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        interrupt_forget_temporary(registration);
    }
}

std::optional<Fault> output_open(OutputFile& out, const fs::path& path) {
    out.path = path;
    out.target = path;
    if (interrupt_pending()) {
        return interrupted(path);  // a FIFO's open would wait for its reader regardless
    }
    if (const int fd = path == "-" ? STDOUT_FILENO : named_descriptor(path.string()); fd >= 0) {
        out.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        return out.fd >= 0 ? std::nullopt : std::optional(cannot_write(path, errno));
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return cannot_write(path, EISDIR);
        }
        if (!S_ISREG(info.st_mode)) {
            out.fd = open_in_place(path, info);
            return out.fd >= 0 ? std::nullopt : std::optional(failed_write(path, errno));
        }
    } else if (errno != ENOENT) {
        return cannot_write(path, errno);
    }
    // A regular file or none: its replacement is made beside the file that
    // the links end at, so that the rename stays within one file system.
    const bool exists = S_ISREG(info.st_mode);
    if (const int error_number = follow_links(out.target)) {
        return cannot_write(path, error_number);
    }
    return open_replacement(out, exists ? std::optional<mode_t>(info.st_mode & 0777) : std::nullopt);
}

void output_write(OutputFile& out, std::span<const uint8_t> bytes) {
    if (out.error || out.fd < 0) {
        return;
    }
    if (interrupt_pending()) {
        out.error = interrupted(out.path);
        return;
    }
    if (out.temporary.empty() && out.buffer.empty() && bytes.size() >= direct_piece) {
        write_out(out, bytes);
        return;
    }
    out.buffer.insert(out.buffer.end(), bytes.begin(), bytes.end());
    if (out.buffer.size() >= (out.temporary.empty() ? in_place_block : file_block)) {
        flush(out);
    }
}

std::optional<Fault> output_finish(OutputFile& out) {
    if (out.fd >= 0) {
        if (interrupt_pending()) {
            out.buffer.clear();
        }
        flush(out);
        if (::close(out.fd) != 0 && !out.error) {
            out.error = failed_write(out.path, errno);
        }
        out.fd = -1;
    }
    if (!out.error && interrupt_pending()) {
        out.error = interrupted(out.path);
    }
    return out.error;
}

std::optional<Fault> output_commit(OutputFile& out) {
    OutputFile* const one[] = {&out};
    return output_commit_group(one);
}

std::optional<Fault> output_commit_group(std::span<OutputFile* const> outs,
                                         const std::optional<fs::path>& lock_folder) {
    bool replacing = false;
    for (OutputFile* out : outs) {
        if (auto error = output_finish(*out)) {
            return error;
        }
        replacing = replacing || !out->temporary.empty();
    }
    if (!replacing) {
        return std::nullopt;
    }
    FolderLock lock;
    if (lock_folder) {
        if (auto error = lock_the_folder(lock, *lock_folder)) {
            return error;
        }
    }
    const InterruptHold hold;  // a signal now waits until the group is in place or rolled back
    if (interrupt_pending()) {
        return interrupted(outs.front()->path);
    }
    std::vector<Placed> placed;
    for (OutputFile* out : outs) {
        if (out->temporary.empty()) {
            continue;
        }
        Placed here{out, {}};
        int error_number = outs.size() > 1 ? keep_old_file(out->target, here.kept) : 0;
        if (error_number == 0 && ::rename(out->temporary.c_str(), out->target.c_str()) != 0) {
            error_number = errno;
            if (!here.kept.empty()) {
                ::rename(here.kept.c_str(), out->target.c_str());
            }
        }
        if (error_number != 0) {
            roll_back(placed);
            return cannot_write(out->path, error_number);
        }
        drop_temporary(*out);
        placed.push_back(here);
    }
    for (const Placed& here : placed) {
        if (!here.kept.empty()) {
            ::unlink(here.kept.c_str());
        }
    }
    return std::nullopt;
}

std::vector<fs::path> missing_folders(const fs::path& dir) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) {
            break;
        }
    }
    return missing;
}

std::optional<Fault> write_whole_file(const fs::path& path, std::span<const uint8_t> bytes) {
    OutputFile out;
    if (auto error = output_open(out, path)) {
        return error;
    }
    output_write(out, bytes);
    return output_commit(out);
}

std::optional<Fault> write_files_together(const fs::path& dir, std::span<const NamedBytes> files) {
    const std::vector<fs::path> made = missing_folders(dir);
    if (auto error = make_folder(dir)) {
        return error;
    }
    auto error = write_group(dir, files);
    if (error) {
        for (const fs::path& folder : made) {
            if (::rmdir(folder.c_str()) != 0) {
                break;
            }
        }
    }
    return error;
}

}  // namespace mode13
