// Video files made in memory from frames of 8-bit RGB: MP4 (H.264,
// yuv420p) and WebM (VP9, lossless) through FFmpeg's libraries, animated
// WebP (lossless) through libwebp's animation encoder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outputs/video_stream.h"

namespace mode13 {

// Encodes the frames that next_frame gives (width x height x 3 bytes, rows
// top first) until it gives false, the first lasting from time 0 and each
// 1 / rate seconds, into the bytes of a whole file. The fault, if any, in
// a few words ("the H.264 encoder failed: ..."). MP4 and WebM need at least
// one frame; the frames' size never changes.
std::optional<std::string> encode_video(VideoFormat format, int width, int height, RateFraction rate,
                                        const std::function<bool(std::vector<uint8_t>& rgb)>& next_frame,
                                        std::vector<uint8_t>& bytes);

}  // namespace mode13
