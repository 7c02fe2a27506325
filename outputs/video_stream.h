// The frames that mode13-tool and the viewer hand to their video encoder
// (mode13-video-encoder), a program of its own so that FFmpeg's and
// libwebp's libraries are loaded only by a run that writes a video.
//
// The encoder reads from its standard input a header and then frames until
// the end of the input; only then does it answer on its standard output
// with one byte, 'K' followed by the whole encoded file, or 'E' followed by
// one line that says why it could not encode. It never answers before the
// input has ended, so a sender that writes every frame first and reads the
// answer afterwards cannot block against it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "math/screen.h"

namespace mode13 {

// The containers that a video can be written in, chosen by the file's name.
enum class VideoFormat : uint8_t {
    mp4 = 1,   // H.264 in yuv420p, through libavcodec's libx264
    webm = 2,  // VP9, lossless, through libavcodec's libvpx-vp9
    webp = 3,  // animated WebP, lossless, through libwebp's animation encoder
    apng = 4,  // animated PNG, indexed and lossless; written by the tool itself
};

// Frames a second as a fraction in lowest terms: 29/2 for 14.5.
struct RateFraction {
    uint32_t num = 30;
    uint32_t den = 1;
    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

// The largest frame each format takes, in pixels a side.
constexpr int largest_video_side(VideoFormat format) {
    switch (format) {
    case VideoFormat::mp4:
        return 8192;  // H.264's largest level, 6.2, at the widest frames it allows
    case VideoFormat::webm:
        return 16384;  // VP9's largest level
    case VideoFormat::webp:
        return 16383;  // the most a WebP canvas holds
    case VideoFormat::apng:
        break;
    }
    return 1 << 30;
}

constexpr uint32_t video_stream_magic = 0x3331444d;  // "MD13" read as little-endian bytes

struct VideoStreamHeader {
    uint32_t magic = video_stream_magic;
    uint8_t format = 0;  // a VideoFormat
    uint8_t scale = 1;   // the frames are shaped as an ImageShape of these
    uint8_t aspect = 0;
    uint8_t unused = 0;
    uint32_t rate_num = 30;
    uint32_t rate_den = 1;
};
static_assert(sizeof(VideoStreamHeader) == 16);

// Each frame: the 64000 palette indices, then the palette (768 components of
// 0..63) it is shown with.
constexpr size_t video_stream_frame_bytes = screen_size + palette_size;

}  // namespace mode13
