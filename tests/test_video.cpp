// Videos, colour frames and palette files of mode13-tool render, decoded
// back by other libraries (FFmpeg's, libwebp's, libpng, giflib) and held
// against the palette indices of the same run's --raw frames.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <webp/demux.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "outputs/image_shape.h"
#include "tests/test_support.h"
#include "tests/tool_process.h"
#include "tools/commands.h"
#include "outputs/video_writer.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// A decoded animation: its frames in 8-bit RGB and when each starts.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<double> starts;  // seconds
    AVRational rate{0, 1};       // the stream's frame rate, where the file has one
};

// FFmpeg's reading of a file: MP4, WebM and APNG.
Decoded decode_with_ffmpeg(const fs::path& path) {
    Decoded decoded;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        ADD_FAILURE() << path << " cannot be read by FFmpeg";
        avformat_close_input(&format);
        return decoded;
    }
    AVStream* stream = format->streams[0];
    decoded.rate = stream->avg_frame_rate;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    decoded.width = context->width;
    decoded.height = context->height;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    const auto take_frames = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            scaler = sws_getCachedContext(
                scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                frame->height, AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                nullptr, nullptr);
            std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height) *
                                     3);
            uint8_t* planes[1] = {rgb.data()};
            const int stride[1] = {3 * frame->width};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, stride);
            decoded.frames.push_back(std::move(rgb));
            decoded.starts.push_back(static_cast<double>(frame->best_effort_timestamp) *
                                     av_q2d(stream->time_base));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == 0) {
            avcodec_send_packet(context, packet);
            take_frames();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    take_frames();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return decoded;
}

// libwebp's reading of an animated WebP.
Decoded decode_webp(const fs::path& path) {
    Decoded decoded;
    const std::vector<uint8_t> bytes = test::read_file(path);
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info{};
    if (!decoder || !WebPAnimDecoderGetInfo(decoder, &info)) {
        ADD_FAILURE() << path << " cannot be read by libwebp";
        WebPAnimDecoderDelete(decoder);
        return decoded;
    }
    decoded.width = static_cast<int>(info.canvas_width);
    decoded.height = static_cast<int>(info.canvas_height);
    EXPECT_EQ(info.loop_count, 0u) << "plays for ever";
    int previous_end = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* rgba = nullptr;
        int end = 0;  // libwebp gives each frame's end
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) {
            ADD_FAILURE() << path << ": a frame libwebp cannot decode";
            break;
        }
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < info.canvas_width * info.canvas_height; ++i) {
            rgb.insert(rgb.end(), rgba + 4 * i, rgba + 4 * i + 3);
        }
        decoded.frames.push_back(std::move(rgb));
        decoded.starts.push_back(previous_end / 1000.0);
        previous_end = end;
    }
    WebPAnimDecoderDelete(decoder);
    return decoded;
}

uint32_t big_endian(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

// Each frame's delay of an APNG as its fraction (num, den) of a second,
// from the frame control chunks.
std::vector<std::pair<int, int>> apng_delays(const std::vector<uint8_t>& png) {
    std::vector<std::pair<int, int>> delays;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = big_endian(png.data() + at);
        if (std::string(png.begin() + static_cast<ptrdiff_t>(at) + 4,
                        png.begin() + static_cast<ptrdiff_t>(at) + 8) == "fcTL") {
            const uint8_t* data = png.data() + at + 8;
            delays.emplace_back(data[20] << 8 | data[21], data[22] << 8 | data[23]);
        }
        at += 12 + size_t{length};
    }
    return delays;
}

std::vector<uint8_t> read_png_rgb(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << path;
    return rgb;
}

class Videos : public testing::Test {
protected:
    test::TempDir dir;
    fs::path demo = dir.path / "demo";
    std::array<uint8_t, palette_size> dac{};

    void SetUp() override {
        ASSERT_EQ(test::run_tool({"demo", demo.string()}), 0);
        // The view turns, so each frame differs from the one before in places.
        test::write_text(dir.path / "turn.keys", "1: 4b\n");
        const std::vector<uint8_t> pcx = test::read_file(demo / "title2.pcx");
        for (size_t i = 0; i < palette_size; ++i) {
            dac[i] = static_cast<uint8_t>(pcx[pcx.size() - palette_size + i] >> 2);
        }
    }

    // Renders the turning demo with the options given and --raw; the raw
    // frames' palette indices.
    std::vector<uint8_t> render(long passes, std::vector<std::string> options) {
        const fs::path raw = dir.path / "frames.raw";
        std::vector<std::string> args = {"render",   demo.string(),
                                         "--passes", std::to_string(passes),
                                         "--keys",   (dir.path / "turn.keys").string(),
                                         "--raw",    raw.string()};
        args.insert(args.end(), options.begin(), options.end());
        std::string err;
        EXPECT_EQ(test::run_tool(args, &err), 0) << err;
        return test::read_file(raw);
    }

    // Frame f of the raw frames as an image of the shape shows it.
    std::vector<uint8_t> expected_rgb(const std::vector<uint8_t>& raw, long f, ImageShape shape) const {
        const std::span<const uint8_t, screen_size> frame(raw.data() + f * screen_size, screen_size);
        std::vector<uint8_t> rgb;
        for (const uint8_t index : shape_frame(frame, shape)) {
            for (int c = 0; c < 3; ++c) {
                rgb.push_back(widen_component(dac[3 * index + c]));
            }
        }
        return rgb;
    }
};

struct FormatCase {
    const char* name;
    std::vector<std::string> shape_options;
    ImageShape shape;
    bool lossless;
};

// Every kind decodes back to the run's frames, as many as were presented,
// at the size asked for (4 times by default), each starting when the
// rate says; the lossless kinds to exactly the same bytes. H.264's
// yuv420p changes colours a little: the mean difference of a component is
// held to at most 2 of 255 (about 1.4 is usual), and no pixel's component
// may be off by more than 48 (about 28 is usual; colours blended across
// two enlarged pixels are off by far more).
TEST_F(Videos, EachKindDecodesBackToTheFramesAtTheirRateAndSize) {
    const std::vector<FormatCase> cases = {
        {"loop.mp4", {}, {4, false}, false},
        {"loop.webm", {}, {4, false}, true},
        {"loop.webp", {"--scale", "2", "--aspect"}, {2, true}, true},
        {"loop.apng", {"--aspect"}, {4, true}, true},
        {"loop.PNG", {"--scale", "1"}, {1, false}, true},
    };
    constexpr long passes = 6;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path video = dir.path / c.name;
        std::vector<std::string> options = {"--video", video.string(), "--fps", "14.5"};
        options.insert(options.end(), c.shape_options.begin(), c.shape_options.end());
        const std::vector<uint8_t> raw = render(passes, options);
        ASSERT_EQ(raw.size(), passes * screen_size);
        const Decoded decoded = video.extension() == ".webp" ? decode_webp(video) : decode_with_ffmpeg(video);
        EXPECT_EQ(decoded.width, c.shape.width());
        EXPECT_EQ(decoded.height, c.shape.height());
        ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(passes));
        for (long f = 0; f < passes; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            // WebM and WebP count whole milliseconds.
            EXPECT_NEAR(decoded.starts[static_cast<size_t>(f)], static_cast<double>(f) * 2 / 29, 0.0005);
            const std::vector<uint8_t> expected = expected_rgb(raw, f, c.shape);
            const std::vector<uint8_t>& got = decoded.frames[static_cast<size_t>(f)];
            ASSERT_EQ(got.size(), expected.size());
            if (c.lossless) {
                EXPECT_TRUE(got == expected) << "not the frame's colours, byte for byte";
                continue;
            }
            double total = 0;
            int largest = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const int difference = std::abs(int{got[i]} - int{expected[i]});
                total += difference;
                largest = std::max(largest, difference);
            }
            EXPECT_LE(total / static_cast<double>(got.size()), 2.0);
            EXPECT_LE(largest, 48);
        }
        if (video.extension() == ".mp4") {
            EXPECT_EQ(decoded.rate.num, 29);
            EXPECT_EQ(decoded.rate.den, 2);
        }
    }
}

// An APNG keeps each frame's delay as the exact fraction 1 / rate; the
// rate is stored in lowest terms.
TEST_F(Videos, AnimatedPngDelaysAreTheRateExactly) {
    const struct {
        const char* fps;
        std::pair<int, int> delay;
    } cases[] = {{"14.5", {2, 29}}, {"30", {1, 30}}, {"29.97", {100, 2997}}, {"120", {1, 120}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        const fs::path video = dir.path / "rate.apng";
        render(3, {"--video", video.string(), "--fps", c.fps});
        const auto delays = apng_delays(test::read_file(video));
        ASSERT_EQ(delays.size(), 3u);
        for (const auto& delay : delays) {
            EXPECT_EQ(delay, c.delay);
        }
    }
}

TEST(RateFractions, RatesBecomeTheirFractionsInLowestTerms) {
    const struct {
        double rate;
        uint32_t limit;
        uint32_t num, den;
    } cases[] = {
        {14.5, 0x7fffffff, 29, 2},      {30, 0x7fffffff, 30, 1},
        {29.97, 0x7fffffff, 2997, 100}, {30000.0 / 1001, 0x7fffffff, 30000, 1001},
        {0.01, 0x7fffffff, 1, 100},     {240, 0x7fffffff, 240, 1},
        {1.0 / 3, 0xffff, 1, 3},
    };
    for (const auto& c : cases) {
        const RateFraction fraction = rate_fraction(c.rate, c.limit);
        EXPECT_EQ(fraction.num, c.num) << c.rate;
        EXPECT_EQ(fraction.den, c.den) << c.rate;
    }
    // Where the parts must be small, a close fraction whose parts fit.
    for (const double rate : {30000.0 / 1001, 1000.0 / 999, 65535.5}) {
        const RateFraction fraction = rate_fraction(rate, 1000);
        EXPECT_LE(fraction.num, 1000u) << rate;
        EXPECT_LE(fraction.den, 1000u) << rate;
        EXPECT_NEAR(fraction.value(), std::min(rate, 1000.0), 0.001) << rate;
    }
}

// --rgb's frames are the PNG frames' pixels; the palette files hold the
// palette the PNGs are coloured with, as GIMP, JASC and Adobe files.
TEST_F(Videos, ColourFramesAndPaletteFilesHoldThePngsColours) {
    const fs::path png = dir.path / "png";
    const std::vector<std::string> palettes = {"p.gpl", "p.pal", "p.ACT"};
    std::vector<std::string> options = {"--png", png.string(), "--rgb", (dir.path / "o.rgb").string()};
    for (const std::string& name : palettes) {
        std::vector<std::string> run = options;
        run.insert(run.end(), {"--palette", (dir.path / name).string()});
        render(3, run);
    }
    const std::vector<uint8_t> rgb = test::read_file(dir.path / "o.rgb");
    ASSERT_EQ(rgb.size(), 3u * 3 * screen_size);
    for (int f = 0; f < 3; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", f + 1);
        const std::vector<uint8_t> pixels = read_png_rgb(png / name);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), rgb.begin() + f * 3 * screen_size,
                               rgb.begin() + (f + 1) * 3 * screen_size))
            << "frame " << f + 1;
    }

    std::vector<uint8_t> wide(palette_size);
    std::transform(dac.begin(), dac.end(), wide.begin(), widen_component);
    // Read as the programs that take them do: GIMP's lines after the header
    // and '#', JASC's after its three lines, Adobe's 768 bytes.
    for (const std::string& name : palettes) {
        SCOPED_TRACE(name);
        const std::string text = test::read_text(dir.path / name);
        std::vector<uint8_t> read;
        if (name == "p.ACT") {
            read.assign(text.begin(), text.end());
        } else {
            std::istringstream lines(text);
            std::string line;
            std::getline(lines, line);
            EXPECT_EQ(line, name == "p.gpl" ? "GIMP Palette" : "JASC-PAL\r");
            if (name == "p.pal") {
                std::getline(lines, line);
                EXPECT_EQ(line, "0100\r");
                std::getline(lines, line);
                EXPECT_EQ(line, "256\r");
            }
            while (std::getline(lines, line)) {
                int r = 0, g = 0, b = 0;
                if (line.empty() || line[0] == '#' || line.rfind("Name:", 0) == 0 ||
                    line.rfind("Columns:", 0) == 0) {
                    continue;
                }
                ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &r, &g, &b), 3) << line;
                read.insert(read.end(),
                            {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
            }
        }
        EXPECT_TRUE(read == wide);
    }
}

// The GIF's later frames hold only what changed, the rest transparent;
// drawn over each other as a browser does, they are the frames.
TEST_F(Videos, GifOfChangedRectanglesShowsEveryFrameWhole) {
    const fs::path path = dir.path / "o.gif";
    constexpr long passes = 8;
    const std::vector<uint8_t> raw = render(passes, {"--gif", path.string(), "--scale", "2"});
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, passes);
    const ImageShape shape{2, false};
    std::vector<uint8_t> canvas(static_cast<size_t>(shape.width()) * static_cast<size_t>(shape.height()) * 3);
    int transparent_frames = 0, smaller_frames = 0;
    for (int f = 0; f < passes; ++f) {
        const SavedImage& image = gif->SavedImages[f];
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, f, &control);
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        transparent_frames += control.TransparentColor != NO_TRANSPARENT_COLOR ? 1 : 0;
        smaller_frames += d.Width * d.Height < shape.width() * shape.height() ? 1 : 0;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor) {
                    continue;
                }
                const size_t at = 3 * (static_cast<size_t>(d.Top + y) * static_cast<size_t>(shape.width()) +
                                       static_cast<size_t>(d.Left + x));
                canvas[at] = map->Colors[index].Red;
                canvas[at + 1] = map->Colors[index].Green;
                canvas[at + 2] = map->Colors[index].Blue;
            }
        }
        EXPECT_TRUE(canvas == expected_rgb(raw, f, shape)) << "frame " << f;
    }
    DGifCloseFile(gif, &error);
    EXPECT_EQ(transparent_frames, passes - 1);
    EXPECT_GT(smaller_frames, 0);
}

// F10 of a key script writes the loop as an MP4 into the shots folder.
TEST_F(Videos, F10WritesTheLoopAsAnMp4) {
    test::write_text(dir.path / "f10.keys", "2: 44 c4\n");
    std::string err;
    ASSERT_EQ(
        test::run_tool({"render", demo.string(), "--passes", "3", "--keys", (dir.path / "f10.keys").string(),
                        "--raw", (dir.path / "o.raw").string(), "--shots", dir.path.string(), "--fps", "25"},
                       &err),
        0);
    const fs::path video = dir.path / "mode13-0001.mp4";
    EXPECT_EQ(err, video.string() + ": video of the loop, 29 frames at 25 fps, 1280 x 960\n");
    const Decoded decoded = decode_with_ffmpeg(video);
    EXPECT_EQ(decoded.width, 1280);
    EXPECT_EQ(decoded.height, 960);
    EXPECT_EQ(decoded.frames.size(), 29u);
    EXPECT_EQ(decoded.rate.num, 25);
    EXPECT_EQ(decoded.rate.den, 1);
}

// A name of no known kind, a file that cannot be written, an encoder that
// cannot be run or fails, at once or part-way: one line, the status, and
// no file made or changed. An encoder that fails part-way ends the run
// then, not after its million passes.
TEST_F(Videos, BadVideosSayWhyInOneLineAndWriteNothing) {
    const fs::path old_file = dir.path / "old.mp4";
    test::write_text(old_file, "old bytes");
    const fs::path failing = dir.path / "failing-encoder";
    test::write_text(
        failing, "#!/bin/sh\nhead -c 200000 >/dev/null\nprintf 'Ebroken on purpose'\nexec cat >/dev/null\n");
    fs::permissions(failing, fs::perms::owner_all);
    const struct {
        std::string video, encoder;
        int status;
        std::string says;
    } cases[] = {
        {"old.mp4", failing.string(), 1, "old.mp4: cannot be written: broken on purpose\n"},
        {"o.avi", "", 2,
         "--video takes a file named .mp4, .webm, .webp, or .apng or .png (an animated PNG), not '"},
        {"missing/o.mp4", "", 1, "missing/o.mp4: cannot be written: No such file or directory\n"},
        {"old.mp4", "/nowhere/encoder", 1,
         "old.mp4: cannot be written: the video encoder /nowhere/encoder cannot be run\n"},
        {"old.mp4", "/bin/false", 1,
         "old.mp4: cannot be written: the video encoder ended without the video\n"},
        {"old.webm", "/bin/false", 1,
         "old.webm: cannot be written: the video encoder ended without the video\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video + " " + c.encoder);
        // The tool in this process, with the encoder of the case.
        const fs::path video = dir.path / c.video;
        const std::vector<std::string> args = {"mode13-tool",  "render",  demo.string(),
                                               "--passes",     "1000000", "--video",
                                               video.string(), "--rgb",   (dir.path / "o.rgb").string()};
        std::vector<const char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(arg.c_str());
        }
        set_video_encoder_program(c.encoder.empty() ? MODE13_VIDEO_ENCODER : c.encoder);
        testing::internal::CaptureStderr();
        const int status = tool_main(static_cast<int>(argv.size()), argv.data());
        const std::string err = testing::internal::GetCapturedStderr();
        set_video_encoder_program(MODE13_VIDEO_ENCODER);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.status == 1 ? (dir.path / c.says).string() : c.says), std::string::npos) << err;
        EXPECT_TRUE(test::read_text(old_file) == "old bytes") << "the old file is not as it was";
        EXPECT_FALSE(fs::exists(dir.path / "o.rgb")) << "the group is put in place whole or not at all";
        EXPECT_FALSE(fs::exists(dir.path / "old.webm"));
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"demo", "failing-encoder", "old.mp4", "turn.keys"}));
}

// A signal while the frames go to the encoder: the run ends by it, says
// nothing, leaves the old video as it was and no temporary, and leaves no
// encoder running or unwaited for.
TEST_F(Videos, SignalsStopTheEncoderAndLeaveTheOldVideo) {
    const fs::path out = dir.path / "out";
    fs::create_directory(out);
    for (const char* name : {"o.mp4", "o.webm", "o.webp"}) {
        SCOPED_TRACE(name);
        test::write_text(out / name, "old video");
        test::LeftBehind left;
        test::ToolProcess process =
            test::start_tool({"render", demo.string(), "--passes", "100000000", "--rgb", "-", "--video",
                              (out / name).string(), "--scale", "1"},
                             dir.path / "errors.txt", true);
        // Frames are coming: the encoder has been started and takes them.
        EXPECT_EQ(test::read_from(process.output, 10 * 3 * screen_size).size(), 10u * 3 * screen_size);
        ::kill(process.pid, SIGTERM);
        test::read_from(process.output);
        const test::ToolEnd end = test::wait_tool(process);
        EXPECT_EQ(end.signal, SIGTERM) << "status " << end.status;
        EXPECT_EQ(test::read_text(dir.path / "errors.txt"), "");
        EXPECT_EQ(test::read_text(out / name), "old video");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{name});
        fs::remove(out / name);
        EXPECT_EQ(left.collect(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace mode13
