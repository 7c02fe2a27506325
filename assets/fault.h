// A fault: what a reader hands back when it meets a file it will not take,
// and what a writer or the window hands back when it cannot do its work:
// the file, the place in it and what is wrong. Only a program's entry
// prints it (print_fault) and exits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mode13 {

struct Fault {
    std::string file;   // as the caller named it; empty when no file is meant
    std::string place;  // "byte 1234", "line 12", or empty when the whole file is meant
    std::string fault;  // what is wrong, in a few words
};

// "FILE: PLACE: FAULT" (or "FILE: FAULT" without a place), one line.
std::string format_fault(const Fault& error);

// That line on stderr.
void print_fault(const Fault& error);

// An allocator whose vectors leave the bytes they grow by unset instead of
// zero-filling them: for a buffer that a read fills at once.
template <class T>
struct UnfilledAllocator {
    using value_type = T;
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const UnfilledAllocator<U>&) const noexcept {
        return true;
    }
};

// A file's bytes read without zero-filling the buffer first (a character
// of a million faces is tens of megabytes).
using FileBytes = std::vector<uint8_t, UnfilledAllocator<uint8_t>>;

// The whole file in one read into a buffer of its size (a std::vector of
// bytes, or FileBytes). A file that cannot be opened or read gives "cannot
// be opened: " and the system's reason ("No such file or directory", "Is a
// directory", "Permission denied"); a FIFO, a socket or a device gives "is
// not a regular file" at once, without waiting for a writer or reading it.
template <class Bytes>
std::optional<Fault> read_file_bytes(const std::filesystem::path& path, Bytes& bytes);

// The same for a file that may also be a stream (a pipe, a FIFO, a
// terminal): read to its end, within the same bound of size.
std::optional<Fault> read_stream_bytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// The same for a file that need not be there: a path that names nothing
// (no such file, or a dangling link) gives no fault, no bytes and present
// false. A file that is there but cannot be read (a folder, no permission,
// too large) is still the fault.
template <class Bytes>
std::optional<Fault> read_file_bytes_if_present(const std::filesystem::path& path, Bytes& bytes, bool& present);

// Makes the folder dir and the folders above it that are missing. One that
// cannot be made gives "cannot be made a folder: " and the system's reason
// ("Permission denied", "Not a directory", "File exists" for a file of
// that name).
std::optional<Fault> make_folder(const std::filesystem::path& dir);

}  // namespace mode13
