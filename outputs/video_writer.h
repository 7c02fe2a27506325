// Videos of the presented frames: MP4, WebM and animated WebP made by the
// video encoder program (tools/video_stream.h), which the frames are
// handed to as they come, and APNG made here. The whole file is made in
// memory and handed back at the end, for an output to write.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/fault.h"
#include "outputs/image_shape.h"
#include "math/screen.h"
#include "outputs/apng_writer.h"
#include "outputs/video_stream.h"

namespace mode13 {

// The format a file's name asks for: .mp4, .webm, .webp, and .apng or
// .png (any case); none for another name.
std::optional<VideoFormat> video_format_for(const std::filesystem::path& path);
const char* video_format_name(VideoFormat format);  // "MP4", "WebM", ...

// Frames a second as a fraction whose parts are at most limit: the exact
// one in lowest terms for rates such as 14.5 (29/2), 29.97 (2997/100) and
// 30000/1001, else the closest of the continued fraction's convergents
// that fits.
RateFraction rate_fraction(double rate, uint32_t limit = 0x7fffffff);

// The fault for a frame too large for the format, if it is.
std::optional<std::string> video_size_fault(VideoFormat format, ImageShape shape);

struct VideoWriter {
    VideoFormat format = VideoFormat::mp4;
    std::string name;  // the file in a fault
    ImageShape shape;
    RateFraction rate;
    ApngWriter apng;
    std::string program;  // the encoder program, its process and the socket to it
    pid_t encoder = -1;
    int socket = -1;
    int registration = -1;  // the encoder in tools/interrupt.h
    long frames = 0;
    std::optional<Fault> error;

    VideoWriter() = default;
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;
    ~VideoWriter();  // an encoder still running is stopped
};

// Starts the encoder (for all but APNG); the fault when it cannot be.
std::optional<Fault> video_start(VideoWriter& writer, VideoFormat format, const std::string& name,
                                 ImageShape shape, RateFraction rate);
void video_add_frame(VideoWriter& writer, std::span<const uint8_t, screen_size> frame,
                     std::span<const uint8_t, palette_size> dac);
// The whole file, or the first fault met; a writer given no frame gives a
// fault.
std::optional<Fault> video_finish(VideoWriter& writer, std::vector<uint8_t>& bytes);

// Runs this program as the video encoder instead of looking for it (the
// tests, which drive the tool in their own process, name the build's).
void set_video_encoder_program(const std::filesystem::path& program);

}  // namespace mode13
