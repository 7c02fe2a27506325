/*
 * Gathers an output in memory, drains it into a temporary file beside the final path, and renames
 * that file into place on commit. output_open must succeed before the other calls; a failed write
 * is kept in the OutputFile, and output_commit returns it instead of renaming.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace mode13 {

namespace {

constexpr size_t block_size = size_t{4} << 20;  // frames go out 4 MiB at a time

Fault cannot_write(const std::filesystem::path& path, int error_number) {
    return Fault{path.string(), "", std::string("cannot be written: ") + std::strerror(error_number)};
}

void flush(OutputFile& out) {
    size_t done = 0;
    while (done < out.buffer.size() && !out.error) {
        const ssize_t wrote = ::write(out.fd, out.buffer.data() + done, out.buffer.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            out.error = cannot_write(out.path, errno);
            break;
        }
        // A write may take only part of the bytes: if 1 MiB of 4 goes out, the next call starts at
        // 1 MiB.
        done += static_cast<size_t>(wrote);
    }
    // Cleared after a failure too, so later output_write calls cannot pile up bytes that will
    // never go out.
    out.buffer.clear();
}

}  // namespace

OutputFile::~OutputFile() {
    if (fd >= 0) {
        ::close(fd);
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
    }
}

std::optional<Fault> output_open(OutputFile& out, const std::filesystem::path& path) {
    out.path = path;
    if (std::filesystem::is_directory(path)) {
        return cannot_write(path, EISDIR);
    }
    // A name of its own beside the output, so the rename at the end stays
    // within one file system.
    std::random_device seed;
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto candidate =
            dir / ("." + path.filename().string() + "." + std::to_string(seed() % 1000000) + ".partial");
        out.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out.fd >= 0) {
            out.temporary = candidate;
            return std::nullopt;
        }
        // O_EXCL refuses a name already in use with EEXIST; only that is worth another random
        // number.
        if (errno != EEXIST) {
            break;
        }
    }
    return cannot_write(path, errno);
}

void output_write(OutputFile& out, std::span<const uint8_t> bytes) {
    out.buffer.insert(out.buffer.end(), bytes.begin(), bytes.end());
    if (out.buffer.size() >= block_size) {
        flush(out);
    }
}

// Flushes nothing, and with fd at -1 output_commit skips its flush and close, leaving only the
// rename.
int output_release_fd(OutputFile& out) {
    const int fd = out.fd;
    out.fd = -1;
    return fd;
}

std::optional<Fault> output_commit(OutputFile& out) {
    if (out.fd >= 0) {
        flush(out);
        if (::close(out.fd) != 0 && !out.error) {
            out.error = cannot_write(out.path, errno);
        }
        out.fd = -1;
    }
    if (out.error) {
        return out.error;
    }
    if (::rename(out.temporary.c_str(), out.path.c_str()) != 0) {
        return cannot_write(out.path, errno);
    }
    // The destructor unlinks whatever name is still here, so it is emptied only once the rename
    // has succeeded.
    out.temporary.clear();
    return std::nullopt;
}

}  // namespace mode13
