/*
 * Turns a pull-style source of RGB frames into one finished video file held in memory. The entry
 * point checks the frame size against the format's limit, then hands MP4 and WebM to a path built
 * on FFmpeg and WebP to one built on libwebp. Both paths ask the callback for frames until it
 * gives false, number them from 0 to derive their times, and flush the encoder before finishing
 * the container. The caller's byte vector is assigned only as the last step of a successful run,
 * so a fault leaves it as it was.
 */
#include "outputs/encoder/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace mode13 {

namespace {

// FFmpeg's words for an error code.
std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The file as it is muxed: libavformat writes through these, and seeks
// back to fill in sizes (MP4's boxes), so the bytes are a vector with a
// place to write at.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

// (FFmpeg before 7 hands the bytes over as not const.)
int memory_write(void* opaque, uint8_t* data, int length) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const size_t count = static_cast<size_t>(length);
    // The vector grows only when the write passes its end, so bytes rewritten after a seek back
    // replace the old ones in place. With 100 bytes held and the place at 40, writing 4 leaves the
    // size at 100 and the place at 44.
    if (file->bytes.size() < file->at + count) {
        file->bytes.resize(file->at + count);
    }
    std::memcpy(file->bytes.data() + file->at, data, count);
    file->at += count;
    return length;
}

int64_t memory_seek(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const auto size = static_cast<int64_t>(file->bytes.size());
    int64_t place = offset;
    // AVSEEK_FORCE is a flag that may be combined with whence, so it is masked off before the
    // comparison. AVSEEK_SIZE asks for the size only and must not move the place.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        place = static_cast<int64_t>(file->at) + offset;
        break;
    case SEEK_END:
        place = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (place < 0) {
        return AVERROR(EINVAL);
    }
    // A place past the end is accepted: the next write resizes the vector, which fills the gap
    // with zeros.
    file->at = static_cast<size_t>(place);
    return place;
}

// What an FFmpeg encoding holds, released however it ends.
struct AvEncoding {
    MemoryFile file;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;

    AvEncoding() = default;
    AvEncoding(const AvEncoding&) = delete;
    AvEncoding& operator=(const AvEncoding&) = delete;
    // The codec, scaler, frame and packet may still be null here, since an encoding can stop at
    // any step, and their release functions accept that. The format context goes before the I/O
    // context it points to. The buffer is freed through io because libavformat may have replaced
    // the one first given to it.
    ~AvEncoding() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
        if (format) {
            avformat_free_context(format);
        }
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

// Every packet the encoder has ready goes into the file.
int drain_packets(AvEncoding& e) {
    for (;;) {
        int status = avcodec_receive_packet(e.codec, e.packet);
        // Neither code is a fault: EAGAIN means the encoder wants another frame first, and EOF
        // that it has been flushed and emptied. Reading until one of them comes also leaves the
        // encoder ready to take the next frame.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return 0;
        }
        if (status < 0) {
            return status;
        }
        // Packets are timed in the codec's ticks of one frame, but the muxer may have chosen
        // another time base for the stream when the header was written, so the times are converted
        // here.
        av_packet_rescale_ts(e.packet, e.codec->time_base, e.stream->time_base);
        e.packet->stream_index = e.stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the same one
        // serves the next turn of the loop.
        status = av_interleaved_write_frame(e.format, e.packet);
        if (status < 0) {
            return status;
        }
    }
}

std::optional<std::string> encode_with_ffmpeg(VideoFormat format, int width, int height, RateFraction rate,
                                              const std::function<bool(std::vector<uint8_t>&)>& next_frame,
                                              std::vector<uint8_t>& bytes) {
    const bool h264 = format == VideoFormat::mp4;
    const std::string what = h264 ? "the H.264 encoder" : "the VP9 encoder";
    const auto failed = [&](const std::string& step, int code) {
        return what + " failed (" + step + ": " + av_text(code) + ")";
    };
    // The level is set for the whole process and keeps FFmpeg's own messages off standard error;
    // the reason for a failure travels in the returned text instead.
    av_log_set_level(AV_LOG_QUIET);
    AvEncoding e;
    const AVCodec* codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "libvpx-vp9");
    const AVOutputFormat* container = av_guess_format(h264 ? "mp4" : "webm", nullptr, nullptr);
    if (!codec || !container) {
        return what + " is not in this system's FFmpeg (" + (h264 ? "libx264" : "libvpx-vp9") + ")";
    }
    int status = avformat_alloc_output_context2(&e.format, container, nullptr, nullptr);
    if (status < 0) {
        return failed("container", status);
    }
    constexpr int io_size = 1 << 16;
    auto* io_buffer = static_cast<unsigned char*>(av_malloc(io_size));
    e.io = io_buffer ? avio_alloc_context(io_buffer, io_size, 1, &e.file, nullptr, memory_write, memory_seek)
                     : nullptr;
    // Until an I/O context exists nothing else owns the buffer, so it is freed here; from then on
    // the destructor of AvEncoding does it. av_free accepts null, which covers a failed av_malloc.
    if (!e.io) {
        av_free(io_buffer);
        return what + " failed (out of memory)";
    }
    e.format->pb = e.io;
    // The flag tells libavformat that the I/O context belongs to the caller, so it does not close
    // it.
    e.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    e.codec = avcodec_alloc_context3(codec);
    e.stream = avformat_new_stream(e.format, nullptr);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.codec || !e.stream || !e.frame || !e.packet) {
        return what + " failed (out of memory)";
    }
    // One tick a frame: the rate is kept as the fraction it is.
    const AVRational frame_rate{static_cast<int>(rate.num), static_cast<int>(rate.den)};
    e.codec->width = width;
    e.codec->height = height;
    // The time base is the inverse of the rate: at 30000/1001 frames a second a tick is 1001/30000
    // s, and frame 3 starts at tick 3 with no rounding.
    e.codec->time_base = av_inv_q(frame_rate);
    e.codec->framerate = frame_rate;
    e.codec->gop_size = 250;
    if (h264) {
        // The pixels are enlarged at least 2 x 2, so the halved colour planes
        // of yuv420p still give every pixel its own colour.
        e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
        // These tags name the BT.601 matrix and limited range, which are swscale's defaults when
        // it converts RGB to YUV. A player reads the tags to undo the conversion, so changing one
        // side alone would shift the colours.
        e.codec->colorspace = AVCOL_SPC_SMPTE170M;
        e.codec->color_primaries = AVCOL_PRI_SMPTE170M;
        e.codec->color_trc = AVCOL_TRC_SMPTE170M;
        e.codec->color_range = AVCOL_RANGE_MPEG;
        // The preset and crf are libx264's private options, hence priv_data, and must be set
        // before the codec is opened. A lower crf means finer quality and a larger file.
        av_opt_set(e.codec->priv_data, "preset", "medium", 0);
        av_opt_set(e.codec->priv_data, "crf", "16", 0);
    } else {
        // Lossless VP9 keeps the RGB planes as they are.
        e.codec->pix_fmt = AV_PIX_FMT_GBRP;
        e.codec->colorspace = AVCOL_SPC_RGB;
        av_opt_set_int(e.codec->priv_data, "lossless", 1, 0);
        av_opt_set(e.codec->priv_data, "deadline", "good", 0);
        av_opt_set_int(e.codec->priv_data, "cpu-used", 4, 0);
        av_opt_set_int(e.codec->priv_data, "row-mt", 1, 0);
    }
    // Such containers keep the codec's parameters in the file's header and not in the packets. The
    // encoder must know this before it is opened, as that is when it produces them.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) {
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    status = avcodec_open2(e.codec, codec, nullptr);
    if (status < 0) {
        return failed("open", status);
    }
    // This copy has to follow the opening, which fills in the codec's extra data, and precede the
    // header, which stores it.
    status = avcodec_parameters_from_context(e.stream->codecpar, e.codec);
    if (status < 0) {
        return failed("stream", status);
    }
    e.stream->time_base = e.codec->time_base;
    e.stream->avg_frame_rate = frame_rate;
    e.stream->r_frame_rate = frame_rate;
    status = avformat_write_header(e.format, nullptr);
    if (status < 0) {
        return failed("header", status);
    }

    // av_frame_get_buffer works out the planes from the format, width and height, so these three
    // are set first.
    e.frame->format = e.codec->pix_fmt;
    e.frame->width = width;
    e.frame->height = height;
    status = av_frame_get_buffer(e.frame, 0);
    if (status < 0) {
        return failed("frame", status);
    }
    // The nearest sample, not a filter: a filter's reach would blend the
    // colours of neighbouring enlarged pixels into each other.
    e.scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, e.codec->pix_fmt,
                              SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (!e.scaler) {
        return what + " failed (no conversion from RGB)";
    }
    std::vector<uint8_t> rgb;
    int64_t frames = 0;
    while (next_frame(rgb)) {
        // sws_scale trusts the stride and height it is given, so a shorter vector would be read
        // past its end.
        if (rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
            return what + " failed (a frame of the wrong size)";
        }
        // The encoder may still hold a reference to the picture sent before. In that case the
        // frame gets new buffers here, so that the pixels being waited on are not overwritten.
        status = av_frame_make_writable(e.frame);
        if (status < 0) {
            return failed("frame", status);
        }
        const uint8_t* source[1] = {rgb.data()};
        const int stride[1] = {3 * width};
        sws_scale(e.scaler, source, stride, 0, height, e.frame->data, e.frame->linesize);
        // The count goes up here, so a fault below names the frame counting from 1.
        e.frame->pts = frames++;
        status = avcodec_send_frame(e.codec, e.frame);
        if (status >= 0) {
            status = drain_packets(e);
        }
        if (status < 0) {
            return failed("frame " + std::to_string(frames), status);
        }
    }
    if (frames == 0) {
        return what + " was given no frame";
    }
    // A null frame starts the flush: the encoder gives out the packets it was holding back, which
    // must all be in the file before the trailer is written.
    status = avcodec_send_frame(e.codec, nullptr);
    if (status >= 0) {
        status = drain_packets(e);
    }
    if (status >= 0) {
        status = av_write_trailer(e.format);
    }
    if (status < 0) {
        return failed("end", status);
    }
    // Up to io_size bytes can wait in the I/O context's buffer, so they are pushed into the vector
    // before it is moved out.
    avio_flush(e.io);
    bytes = std::move(e.file.bytes);
    return std::nullopt;
}

// Frame n of the animation starts at n / rate seconds, in the whole
// milliseconds WebP counts in, rounded to the nearest: the delays then
// alternate where a frame is no whole number of milliseconds, and the loop
// lasts as long as its frames at the rate.
int webp_timestamp(int64_t frame, RateFraction rate) {
    const int64_t scaled = frame * 1000 * rate.den;
    // Adding half the divisor before dividing rounds to the nearest. At 30/1, frame 1 gives 2030 /
    // 60 = 33, frame 2 gives 4030 / 60 = 67 and frame 3 gives 6030 / 60 = 100, so the delays are
    // 33, 34 and 33.
    return static_cast<int>((2 * scaled + rate.num) / (2 * static_cast<int64_t>(rate.num)));
}

std::optional<std::string> encode_webp(int width, int height, RateFraction rate,
                                       const std::function<bool(std::vector<uint8_t>&)>& next_frame,
                                       std::vector<uint8_t>& bytes) {
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) {
        return std::string("the WebP encoder failed (a library of another version)");
    }
    options.anim_params.loop_count = 0;  // for ever
    options.allow_mixed = 0;
    config.lossless = 1;
    config.quality = 50;  // in lossless coding, the effort
    config.method = 2;
    config.exact = 1;
    const std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(
        WebPAnimEncoderNew(width, height, &options), WebPAnimEncoderDelete);
    if (!encoder) {
        return std::string("the WebP encoder failed (out of memory)");
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        return std::string("the WebP encoder failed (a library of another version)");
    }
    // Lossless coding works on ARGB samples; without this the import would convert the pixels to
    // YUV and lose colour detail.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    // The picture itself lives on the stack; the holder frees only the pixel memory that the
    // imports allocate, on every way out.
    const std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> held(&picture, WebPPictureFree);
    std::vector<uint8_t> rgb;
    int64_t frames = 0;
    while (next_frame(rgb)) {
        if (rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3 ||
            !WebPPictureImportRGB(&picture, rgb.data(), 3 * width)) {
            return std::string("the WebP encoder failed (a frame it could not take)");
        }
        if (!WebPAnimEncoderAdd(encoder.get(), &picture, webp_timestamp(frames, rate), &config)) {
            return std::string("the WebP encoder failed (") + WebPAnimEncoderGetError(encoder.get()) + ")";
        }
        frames += 1;
    }
    if (frames == 0) {
        return std::string("the WebP encoder was given no frame");
    }
    WebPData data;
    WebPDataInit(&data);
    // WebP frames are added with their start times, so the last one has no length until this null
    // frame marks the end. After 3 frames at 30/1 that is 100 ms.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, webp_timestamp(frames, rate), nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &data)) {
        return std::string("the WebP encoder failed (") + WebPAnimEncoderGetError(encoder.get()) + ")";
    }
    // The assembled file is in libwebp's memory, so it is copied before being cleared.
    bytes.assign(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> encode_video(VideoFormat format, int width, int height, RateFraction rate,
                                        const std::function<bool(std::vector<uint8_t>& rgb)>& next_frame,
                                        std::vector<uint8_t>& bytes) {
    // Checked before any encoder is set up or any frame is asked for.
    if (width > largest_video_side(format) || height > largest_video_side(format)) {
        return "a frame of " + std::to_string(width) + " x " + std::to_string(height) + " is larger than " +
               std::to_string(largest_video_side(format)) + " a side, the most this format takes";
    }
    switch (format) {
    case VideoFormat::mp4:
    case VideoFormat::webm:
        return encode_with_ffmpeg(format, width, height, rate, next_frame, bytes);
    case VideoFormat::webp:
        return encode_webp(width, height, rate, next_frame, bytes);
    case VideoFormat::apng:
        break;
    }
    return std::string("this encoder does not write that format");
}

}  // namespace mode13
