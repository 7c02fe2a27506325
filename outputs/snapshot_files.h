// The files that F12, F11 and F10 write: a screenshot, mode13-0001.png, a
// GIF of one loop, mode13-0001.gif, and a video of it, mode13-0001.mp4, in
// a folder, each under the first free number: a file that is there is never written over, and a file is made
// only under a name no other file had (O_EXCL), whoever else writes there.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "assets/fault.h"
#include "math/screen.h"
#include "outputs/snapshot_hooks.h"

namespace mode13 {

struct SnapshotFolder {
    std::filesystem::path dir = ".";
    long rate = 3000;  // the loop's frames a second, in hundredths
    long next_png = 1;  // the numbers below these are taken
    long next_gif = 1;
    long next_video = 1;
};

// The screenshot of a frame at 1280 x 960; path is the file written.
std::optional<Fault> write_screenshot(SnapshotFolder& folder, std::span<const uint8_t, screen_size> frame,
                                      std::span<const uint8_t, palette_size> dac, std::filesystem::path& path);

// The GIF of the loop's 29 frames (64000 bytes each) at 640 x 480, at the
// folder's rate, or at 50 frames a second when that is faster.
std::optional<Fault> write_loop(SnapshotFolder& folder, std::span<const uint8_t> frames,
                                std::span<const uint8_t, palette_size> dac, std::filesystem::path& path);

// The MP4 of the loop's 29 frames at 1280 x 960 (the screenshot's shape),
// at the folder's rate.
std::optional<Fault> write_loop_video(SnapshotFolder& folder, std::span<const uint8_t> frames,
                                      std::span<const uint8_t, palette_size> dac,
                                      std::filesystem::path& path);

// Hooks for the loop that write into the folder and say in one line on
// stderr what they wrote, or why they could not; the loop goes on either
// way. The folder must outlive them.
SnapshotHooks snapshot_files(SnapshotFolder& folder);

// Frames a second from hundredths: "30", "29.97".
std::string rate_text(long rate);

}  // namespace mode13
