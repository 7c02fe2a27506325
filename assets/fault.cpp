#include "assets/fault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mode13 {

std::string format_fault(const Fault& error) {
    std::string line = error.file;
    if (!error.place.empty()) {
        line += (line.empty() ? "" : ": ") + error.place;
    }
    line += (line.empty() ? "" : ": ") + error.fault;
    return line;
}

void print_fault(const Fault& error) { std::fprintf(stderr, "%s\n", format_fault(error).c_str()); }

namespace {

// Closes the descriptor however the read ends.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Far beyond any character or picture, and a bound on what a read that
// never ends (a device, an endless pipe) may take.
constexpr size_t largest_file = size_t{256} << 20;

Fault cannot_open(const std::filesystem::path& path, int error_number) {
    return Fault{path.string(), "", std::string("cannot be opened: ") + std::strerror(error_number)};
}

Fault not_regular(const std::filesystem::path& path) {
    return Fault{path.string(), "", "is not a regular file"};
}

Fault too_large(const std::filesystem::path& path) {
    return Fault{path.string(), "",
                     "is larger than " + std::to_string(largest_file >> 20) + " MiB, more than any file the viewer reads"};
}

// read_file_bytes, which also says whether the file could not be opened
// because there is none. Unless streams are taken, only a regular file is
// read: the open does not wait (a FIFO with no writer would hold it
// forever) and what was opened is what is looked at, so a file swapped for
// a FIFO, a socket or a device between a look and the open is still
// refused.
template <class Bytes>
std::optional<Fault> read_bytes(const std::filesystem::path& path, Bytes& bytes, bool& absent, bool streams) {
    bytes.clear();
    absent = false;
    const FileDescriptor file{
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (streams ? 0 : O_NONBLOCK | O_NOCTTY))};
    if (file.fd < 0) {
        absent = errno == ENOENT;
        return errno == ENXIO ? not_regular(path) : cannot_open(path, errno);  // ENXIO: a socket
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return cannot_open(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return cannot_open(path, EISDIR);
    }
    if (!streams) {
        if (!S_ISREG(info.st_mode)) {
            return not_regular(path);
        }
        // Reads of a regular file wait for its bytes as they always do.
        const int flags = ::fcntl(file.fd, F_GETFL);
        if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return cannot_open(path, errno);
        }
    }
    // One read into a buffer one byte larger than the file, so that the
    // read that finds the end needs no second buffer. A file that is not a
    // regular one (a pipe) has no size to go by and grows as it is read.
    const size_t size = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
    if (size > largest_file) {
        return too_large(path);
    }
    bytes.resize(size + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > largest_file) {
                bytes.clear();
                return too_large(path);
            }
            bytes.resize(2 * bytes.size() + 4096);
        }
        const ssize_t got = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error_number = errno;
            bytes.clear();
            return cannot_open(path, error_number);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);
    return std::nullopt;
}

}  // namespace

template <class Bytes>
std::optional<Fault> read_file_bytes(const std::filesystem::path& path, Bytes& bytes) {
    bool absent = false;
    return read_bytes(path, bytes, absent, false);
}

template <class Bytes>
std::optional<Fault> read_file_bytes_if_present(const std::filesystem::path& path, Bytes& bytes, bool& present) {
    bool absent = false;
    auto error = read_bytes(path, bytes, absent, false);
    present = !absent;
    return absent ? std::nullopt : error;
}

std::optional<Fault> read_stream_bytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    bool absent = false;
    return read_bytes(path, bytes, absent, true);
}

template std::optional<Fault> read_file_bytes(const std::filesystem::path&, std::vector<uint8_t>&);
template std::optional<Fault> read_file_bytes(const std::filesystem::path&, FileBytes&);
template std::optional<Fault> read_file_bytes_if_present(const std::filesystem::path&, std::vector<uint8_t>&, bool&);
template std::optional<Fault> read_file_bytes_if_present(const std::filesystem::path&, FileBytes&, bool&);

std::optional<Fault> make_folder(const std::filesystem::path& dir) {
    // Each folder from the top down; one that is there already is passed,
    // so the first mkdir that fails for another reason gives the reason.
    std::filesystem::path made;
    int reason = 0;
    for (const std::filesystem::path& part : dir) {
        made /= part;
        if (part.empty()) {
            continue;  // the end of "dir/"
        }
        if (::mkdir(made.c_str(), 0777) != 0 && errno != EEXIST) {
            reason = errno;
            break;
        }
    }
    struct stat info {};
    if (reason == 0 && ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return Fault{dir.string(), "", std::string("cannot be made a folder: ") + std::strerror(reason ? reason : EEXIST)};
}

}  // namespace mode13
