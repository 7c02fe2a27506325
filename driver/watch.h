// mode13 --watch: the three files read again while the loop runs, whenever
// one of them changes, once they have stopped changing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "assets/fault.h"

namespace mode13 {

// What the file system says of a file: enough to see that it was written,
// replaced (a rename over it) or removed.
struct FileSignature {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const FileSignature&) const = default;
};
using FilesSignature = std::array<FileSignature, 3>;

FilesSignature sign_files(const std::filesystem::path& dir);

using WatchClock = std::chrono::steady_clock;

// How long the files must stay as they are before they are read: an
// editor's save and mode13-tool import's renames are done by then.
constexpr std::chrono::milliseconds watch_settle{300};
// How often the files are looked at.
constexpr std::chrono::milliseconds watch_interval{100};

struct FileWatch {
    std::filesystem::path dir;
    FilesSignature read;  // the files as last read, taken or refused
    FilesSignature seen;  // at the last look
    WatchClock::time_point seen_since;
    WatchClock::time_point last_look;
};

// From the files as start-up read them.
void watch_start(FileWatch& watch, const std::filesystem::path& dir, WatchClock::time_point now);

enum class WatchEvent { none, taken, refused };

// Between two passes: when the files differ from those last read and have
// not changed for the settle time, reads them again (reload_files). A read
// during which they changed again counts for nothing and waits for the
// next quiet spell. Refused, the fault is given in *fault.
WatchEvent watch_step(FileWatch& watch, WatchClock::time_point now, std::optional<Fault>* fault);

}  // namespace mode13
