/*
 * Polls three files by their stat results and loads them again once they have settled. watch_start
 * takes the baseline; watch_step then compares a fresh signature with two remembered ones. The one
 * in seen, from the last look, tells whether the files are still changing, and the one in read
 * tells whether they differ from what was last loaded. watch_start has to come first, since
 * watch_step relies on its directory and times.
 */
#include "driver/watch.h"

#include <sys/stat.h>

#include "driver/viewer.h"

namespace mode13 {

namespace {

int64_t nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

FileSignature sign_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Any failure of stat gives the same signature as a missing file, so a removal compares as
        // a change.
        return {};
    }
    return FileSignature{true,
                         static_cast<uint64_t>(info.st_dev),
                         static_cast<uint64_t>(info.st_ino),
                         static_cast<uint64_t>(info.st_size),
                         nanoseconds(info.st_mtim),
                         nanoseconds(info.st_ctim)};
}

}  // namespace

FilesSignature sign_files(const std::filesystem::path& dir) {
    return {sign_file(dir / character_mesh_file), sign_file(dir / character_script_file),
            sign_file(dir / picture_file)};
}

void watch_start(FileWatch& watch, const std::filesystem::path& dir, WatchClock::time_point now) {
    watch.dir = dir;
    watch.read = sign_files(dir);
    watch.seen = watch.read;
    watch.seen_since = now;
    watch.last_look = now;
}

WatchEvent watch_step(FileWatch& watch, WatchClock::time_point now, std::optional<Fault>* fault) {
    if (now - watch.last_look < watch_interval) {
        return WatchEvent::none;
    }
    watch.last_look = now;
    const FilesSignature files = sign_files(watch.dir);
    if (files != watch.seen) {
        watch.seen = files;
        watch.seen_since = now;
        return WatchEvent::none;
    }
    if (files == watch.read || now - watch.seen_since < watch_settle) {
        return WatchEvent::none;
    }
    auto error = reload_files(watch.dir);
    // Written again while being read: a half-written set, neither taken
    // nor said; it is read again once it has settled.
    if (sign_files(watch.dir) != files) {
        watch.seen = sign_files(watch.dir);
        watch.seen_since = now;
        if (!error) {
            watch.read = {};  // what is shown came from no whole set
        }
        return error ? WatchEvent::none : WatchEvent::taken;
    }
    // Recorded for a refused set too, so the same faulty files are not read and reported again at
    // every look.
    watch.read = files;
    if (error) {
        *fault = std::move(error);
        return WatchEvent::refused;
    }
    return WatchEvent::taken;
}

}  // namespace mode13
