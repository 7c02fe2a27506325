/*
 * Encodes a frame or a run of frames completely in memory, then writes the bytes under a free
 * numbered name in the folder. A failed encoding therefore leaves no file and uses up no number.
 * The screenshot, GIF and video paths share one SnapshotFolder: its rate times the loops, and each
 * kind moves its own counter on. The hooks at the end wrap these paths and turn their results into
 * lines on stderr.
 */
#include "outputs/snapshot_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "outputs/image_shape.h"
#include "outputs/image_writers.h"
#include "outputs/video_writer.h"

namespace mode13 {

namespace {

namespace fs = std::filesystem;

// Names past this many taken ones are not tried: the folder is full enough.
constexpr long names_tried = 100000;

// Four digits is the least width, not a limit: 7 gives mode13-0007.png and 12345 gives
// mode13-12345.png.
std::string numbered_name(long number, const char* extension) {
    char name[48];
    std::snprintf(name, sizeof name, "mode13-%04ld.%s", number, extension);
    return name;
}

// The path as the user would name it: without "./" in the current folder.
fs::path shown_path(const fs::path& dir, const std::string& name) {
    return dir == "." ? fs::path(name) : dir / name;
}

Fault cannot_write(const fs::path& path, int error_number) {
    return Fault{path.string(), "", std::string("cannot be written: ") + std::strerror(error_number)};
}

// The bytes under the first free name from next on, made with O_EXCL so
// that no file is written over.
std::optional<Fault> write_new_file(const fs::path& dir, const char* extension, long& next,
                                    std::span<const uint8_t> bytes, fs::path& path) {
    // next stays as it is until a file has been created, so the upper bound does not move while
    // taken names are skipped.
    for (long number = next; number < next + names_tried; ++number) {
        path = shown_path(dir, numbered_name(number, extension));
        int fd = -1;
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        // O_EXCL makes the check and the creation one step, so a name taken by another program
        // meanwhile shows up here as EEXIST and the next number is tried. Other errors, such as a
        // missing folder, end the search at once.
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return cannot_write(path, errno);
        }
        // The counter moves on as soon as the name is made, before any byte is written. With 0001
        // and 0002 taken, the file becomes 0003 and next becomes 4, even if the write then fails
        // and the file is removed.
        next = number + 1;
        size_t done = 0;
        // write may take only part of the bytes, so the loop goes on from done until all are out.
        // Empty input skips it and leaves an empty file.
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                // The error is saved first because close and unlink can overwrite errno. A write
                // that returns 0 sets no errno, so it is reported as a full disk.
                const int error = wrote < 0 ? errno : ENOSPC;
                ::close(fd);
                ::unlink(path.c_str());
                return cannot_write(path, error);
            }
            done += static_cast<size_t>(wrote);
        }
        // Some file systems report a failed write only at close, so a file counts as written only
        // once this succeeds.
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(path.c_str());
            return cannot_write(path, error);
        }
        return std::nullopt;
    }
    return Fault{dir.string(), "", "has no free name for the file among the next " + std::to_string(names_tried)};
}

}  // namespace

// 3000 gives "30", 2997 "29.97" and 2905 "29.05". For 1450 the ".50" loses its last zero and gives
// "14.5"; one removal is enough, since a remainder of zero never gets here.
std::string rate_text(long rate) {
    std::string text = std::to_string(rate / 100);
    if (rate % 100 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%02ld", rate % 100);
        text += fraction;
        if (text.back() == '0') {
            text.pop_back();
        }
    }
    return text;
}

std::optional<Fault> write_screenshot(SnapshotFolder& folder, std::span<const uint8_t, screen_size> frame,
                                      std::span<const uint8_t, palette_size> dac, fs::path& path) {
    std::vector<uint8_t> bytes;
    if (auto error = encode_png_frame(folder.dir.string(), shape_frame(frame, screenshot_shape), screenshot_shape,
                                      dac, bytes)) {
        return error;
    }
    return write_new_file(folder.dir, "png", folder.next_png, bytes, path);
}

std::optional<Fault> write_loop(SnapshotFolder& folder, std::span<const uint8_t> frames,
                                std::span<const uint8_t, palette_size> dac, fs::path& path) {
    std::vector<uint8_t> bytes;
    {
        GifWriter gif;
        gif_start_in_memory(gif, bytes, folder.dir.string(), std::min(folder.rate, gif_fastest_rate), loop_shape);
        // Steps through whole frames only: an incomplete frame at the end is left out, and the
        // span built below never reaches past the data.
        for (size_t at = 0; at + screen_size <= frames.size(); at += screen_size) {
            const std::span<const uint8_t, screen_size> frame(frames.data() + at, screen_size);
            gif_add_frame(gif, shape_frame(frame, loop_shape), dac);
        }
        if (auto error = gif_close(gif)) {
            return error;
        }
    }
    return write_new_file(folder.dir, "gif", folder.next_gif, bytes, path);
}

std::optional<Fault> write_loop_video(SnapshotFolder& folder, std::span<const uint8_t> frames,
                                      std::span<const uint8_t, palette_size> dac, fs::path& path) {
    std::vector<uint8_t> bytes;
    {
        VideoWriter video;
        // The rate goes from hundredths to frames a second before it becomes a fraction, so 1450
        // is passed as 14.5. Dividing by 100.0 keeps the part that an integer division would drop.
        if (auto error = video_start(video, VideoFormat::mp4, folder.dir.string(), screenshot_shape,
                                     rate_fraction(static_cast<double>(folder.rate) / 100.0))) {
            return error;
        }
        for (size_t at = 0; at + screen_size <= frames.size(); at += screen_size) {
            // Frames go in as plain 320 x 200 indices, unlike those of the GIF, which are shaped
            // before they are added; here the shape was given to video_start.
            video_add_frame(video, std::span<const uint8_t, screen_size>(frames.data() + at, screen_size),
                            dac);
        }
        if (auto error = video_finish(video, bytes)) {
            return error;
        }
    }
    return write_new_file(folder.dir, "mp4", folder.next_video, bytes, path);
}

// The hooks hold the folder by reference, so the counters they advance carry over from one key
// press to the next. They return nothing, so a fault is printed here and goes no further.
SnapshotHooks snapshot_files(SnapshotFolder& folder) {
    SnapshotHooks hooks;
    hooks.screenshot = [&folder](std::span<const uint8_t, screen_size> frame,
                                 std::span<const uint8_t, palette_size> dac) {
        fs::path path;
        if (auto error = write_screenshot(folder, frame, dac, path)) {
            print_fault(*error);
            return;
        }
        std::fprintf(stderr, "%s: screenshot, %d x %d\n", path.c_str(), screenshot_shape.width(),
                     screenshot_shape.height());
    };
    hooks.loop = [&folder](std::span<const uint8_t> frames, std::span<const uint8_t, palette_size> dac) {
        fs::path path;
        if (auto error = write_loop(folder, frames, dac, path)) {
            print_fault(*error);
            return;
        }
        // Repeats the cap that write_loop applies, so the two must change together for the message
        // to give the file's real rate. With a cap of 50, a folder rate of 6000 prints 50 fps and
        // adds that the loop runs at 60.
        const long rate = std::min(folder.rate, gif_fastest_rate);
        const std::string slower = rate < folder.rate ? " (the loop runs at " + rate_text(folder.rate) +
                                                            "; a GIF plays no faster)"
                                                      : "";
        std::fprintf(stderr, "%s: loop of %zu frames at %s fps%s, %d x %d\n", path.c_str(), frames.size() / screen_size,
                     rate_text(rate).c_str(), slower.c_str(), loop_shape.width(), loop_shape.height());
    };
    hooks.video = [&folder](std::span<const uint8_t> frames, std::span<const uint8_t, palette_size> dac) {
        fs::path path;
        if (auto error = write_loop_video(folder, frames, dac, path)) {
            print_fault(*error);
            return;
        }
        std::fprintf(stderr, "%s: video of the loop, %zu frames at %s fps, %d x %d\n", path.c_str(),
                     frames.size() / screen_size, rate_text(folder.rate).c_str(), screenshot_shape.width(),
                     screenshot_shape.height());
    };
    return hooks;
}

}  // namespace mode13
