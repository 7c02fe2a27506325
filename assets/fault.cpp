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

Fault too_large(const std::filesystem::path& path) {
    return Fault{path.string(), "",
                     "is larger than " + std::to_string(largest_file >> 20) + " MiB, more than any file the viewer reads"};
}

}  // namespace

std::optional<Fault> read_file_bytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return cannot_open(path, errno);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return cannot_open(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return cannot_open(path, EISDIR);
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

}  // namespace mode13
