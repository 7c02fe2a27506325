// mode13-video-encoder: the frames of a run on standard input, the video
// file on standard output, as tools/video_stream.h describes.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "outputs/image_shape.h"
#include "outputs/encoder/video_encoder.h"

namespace {

using namespace mode13;

// Fills bytes from the input; false at its end (or at one cut short).
bool read_exactly(uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(STDIN_FILENO, bytes + done, count - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool write_exactly(const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t wrote = ::write(STDOUT_FILENO, bytes + done, count - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The answer; a fault is answered at once, and the rest of the input read
// to its end, so that the sender sees it while it sends.
int answer(char tag, const uint8_t* bytes, size_t count) {
    const bool written =
        write_exactly(reinterpret_cast<const uint8_t*>(&tag), 1) && write_exactly(bytes, count);
    uint8_t drain[4096];
    while (read_exactly(drain, sizeof drain)) {
    }
    return written ? 0 : 1;
}

int refuse(const std::string& why) {
    return answer('E', reinterpret_cast<const uint8_t*>(why.data()), why.size());
}

}  // namespace

int main() {
    VideoStreamHeader header;
    if (!read_exactly(reinterpret_cast<uint8_t*>(&header), sizeof header) ||
        header.magic != video_stream_magic || header.scale < 1 || header.scale > 16 || header.rate_num == 0 ||
        header.rate_den == 0 || header.rate_num > 0x7fffffff || header.rate_den > 0x7fffffff) {
        return refuse("the video encoder was given no frames it understands");
    }
    const auto format = static_cast<VideoFormat>(header.format);
    const ImageShape shape{header.scale, header.aspect != 0};
    std::vector<uint8_t> input(video_stream_frame_bytes);
    const auto next_frame = [&](std::vector<uint8_t>& rgb) {
        if (!read_exactly(input.data(), input.size())) {
            return false;
        }
        const std::span<const uint8_t, screen_size> frame(input.data(), screen_size);
        const uint8_t* dac = input.data() + screen_size;
        const std::vector<uint8_t> shaped = shape_frame(frame, shape);
        rgb.resize(3 * shaped.size());
        for (size_t i = 0; i < shaped.size(); ++i) {
            for (size_t c = 0; c < 3; ++c) {
                rgb[3 * i + c] = widen_component(dac[3 * shaped[i] + c]);
            }
        }
        return true;
    };
    std::vector<uint8_t> bytes;
    if (auto why = encode_video(format, shape.width(), shape.height(),
                                RateFraction{header.rate_num, header.rate_den}, next_frame, bytes)) {
        return refuse(*why);
    }
    return answer('K', bytes.data(), bytes.size());
}
