// The keys that act once a press, through mode13-tool render's key script:
// Space pauses, "." and "," step a frame while paused, F12 writes a
// screenshot and F11 a GIF of the loop.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "outputs/image_shape.h"
#include "platform/headless.h"
#include "tests/fixture_3ds.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using Frames = std::vector<std::vector<uint8_t>>;

constexpr size_t frame_bytes = 64000;

// Runs render on dir for passes passes with the key script keys and gives
// the presented frames; stderr goes to *err when given. F12 and F11 write
// into dir unless more names a --shots folder.
Frames render_frames(const fs::path& dir, int passes, const std::string& keys, std::string* err = nullptr,
                     const std::vector<std::string>& more = {}) {
    test::write_text(dir / "keys.txt", keys);
    const fs::path raw = dir / "frames.raw";
    std::vector<std::string> args = {"render", dir.string(), "--passes", std::to_string(passes), "--keys",
                                     (dir / "keys.txt").string(), "--raw", raw.string()};
    args.insert(args.end(), more.begin(), more.end());
    if (std::find(more.begin(), more.end(), "--shots") == more.end()) {
        args.insert(args.end(), {"--shots", dir.string()});
    }
    std::string said;
    EXPECT_EQ(test::run_tool(args, &said), 0) << said;
    if (err) {
        *err = said;
    }
    const std::vector<uint8_t> bytes = test::read_file(raw);
    fs::remove(raw);
    Frames frames;
    for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) {
        frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + frame_bytes));
    }
    EXPECT_EQ(frames.size(), static_cast<size_t>(passes));
    return frames;
}

// One triangle that stands a little further right in each frame: every
// frame number gives a picture of its own, and with a single face no two
// faces ever tie in depth, so a frame's bytes do not depend on the pass or
// the depth bias it is drawn at.
void write_sliding_triangle(const fs::path& dir) {
    using namespace test;
    const Bytes object = named_object(
        "plate", triangle_mesh(cat({vertex_list({{-200, 0, -200}, {200, 0, -200}, {-200, 0, 200}}),
                                    face_list({{0, 1, 2, 0}})})));
    write_file(dir / "zembrolt.3ds", main_chunk(mesh_data(object)));
    std::string script = "VERSION 201\n";
    for (int frame = 0; frame <= 29; ++frame) {
        script += "frame " + std::to_string(frame) + "\ntransform \"plate\" 1 0 0 0 1 0 0 0 1 " +
                  std::to_string(20 * frame - 300) + " 0 0\n";
    }
    write_text(dir / "zembrolt.vue", script);
    write_file(dir / "title2.pcx",
               make_pcx(319, 199, encode_pcx_rows(test_picture(), 320, 200), test_palette()));
}

class FrameKeys : public testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FrameKeys, SpaceDotAndCommaGiveTheseFrames) {
    write_sliding_triangle(dir.path);
    // The frame each number shows, from the first cycle of a plain run.
    const Frames cycle = render_frames(dir.path, 29, "");
    for (int f = 1; f < 29; ++f) {
        ASSERT_NE(cycle[f - 1], cycle[f]) << "frames " << f << " and " << f + 1 << " look alike";
    }
    ASSERT_NE(cycle[0], std::vector<uint8_t>(test::test_picture())) << "the triangle is not drawn";

    struct Case {
        const char* what;
        const char* keys;
        std::vector<int> frames;  // the frame number each pass shows
    };
    const Case cases[] = {
        {"Space pauses after the pass it reaches", "3: 39 b9\n", {1, 2, 3, 3, 3, 3, 3}},
        {"Space again resumes", "3: 39 b9\n6: 39 b9\n", {1, 2, 3, 3, 3, 3, 4, 5}},
        {"held, auto-repeated, Space counts once", "3: 39 39 39\n6: b9\n", {1, 2, 3, 3, 3, 3, 3, 3}},
        {"pressed twice before one pass, no pause", "3: 39 b9 39 b9\n", {1, 2, 3, 4, 5, 6}},
        {"Space before the first pass pauses at frame 1", "0: 39 b9\n", {1, 1, 1, 1}},
        {". steps one frame forward", "3: 39 b9\n5: 34 b4\n", {1, 2, 3, 3, 3, 4, 4, 4}},
        {", steps one frame back", "3: 39 b9\n5: 33 b3\n", {1, 2, 3, 3, 3, 2, 2, 2}},
        {"each press is a step", "3: 39 b9\n5: 34 b4 34 b4 34 b4\n7: 33 b3\n", {1, 2, 3, 3, 3, 6, 6, 5, 5}},
        {". from 29 wraps to 1", "29: 39 b9\n31: 34 b4\n", {27, 28, 29, 29, 29, 1, 1}},
        {", from 1 wraps to 29", "1: 39 b9\n3: 33 b3\n", {1, 1, 1, 29, 29}},
        {". and , do nothing while the animation runs", "2: 34 b4\n4: 33 b3 33 b3\n", {1, 2, 3, 4, 5, 6}},
        {"after steps, the animation resumes from the frame shown", "3: 39 b9\n4: 33 b3\n6: 39 b9\n",
         {1, 2, 3, 3, 2, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases that start late show their last passes.
        const int first = c.frames.front() == 27 ? 27 : 1;
        const int passes = first - 1 + static_cast<int>(c.frames.size());
        const Frames frames = render_frames(dir.path, passes, c.keys);
        ASSERT_EQ(frames.size(), static_cast<size_t>(passes));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_TRUE(test::same_frames(frames[first - 1 + i], cycle[c.frames[i] - 1]))
                << "pass " << first + i << " should show frame " << c.frames[i];
        }
    }
}

// The demo character has faces that tie in depth at some biases, so a
// frame drawn again at a later pass may settle a few pixels otherwise; the
// paused frame is never drawn again while the view stands still.
TEST_F(FrameKeys, PausedFramesStayEqualUntilTheViewTurns) {
    ASSERT_EQ(test::run_tool({"demo", dir.path.string()}), 0);
    const Frames frames = render_frames(dir.path, 300,
                                        "10: 39 b9\n"        // pause after pass 10
                                        "200: 4b\n205: cb\n"  // the left arrow held for five passes
                                        "290: 39 b9\n");     // resume
    for (int pass = 11; pass <= 200; ++pass) {
        ASSERT_TRUE(test::same_frames(frames[pass - 1], frames[9]))
            << "pass " << pass << " differs from the paused frame";
    }
    // Held before passes 200 to 204, the arrow turns the frames of 201 to 205.
    for (int pass = 201; pass <= 205; ++pass) {
        EXPECT_FALSE(frames[pass - 1] == frames[pass - 2]) << "the view did not turn for pass " << pass;
    }
    for (int pass = 206; pass <= 290; ++pass) {
        ASSERT_TRUE(test::same_frames(frames[pass - 1], frames[204]))
            << "pass " << pass << " differs from the turned frame";
    }
    EXPECT_FALSE(frames[290] == frames[289]) << "the animation did not resume";
    EXPECT_EQ(headless_title, "mode13");

    // While paused, the title names the frame.
    render_frames(dir.path, 20, "3: 39 b9\n8: 33 b3\n");
    EXPECT_EQ(headless_title, "mode13 \u2014 paused at frame 2");
}

// --- F12 and F11 ----------------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The colours of shaped palette indices, through the widened palette.
std::vector<Rgb> colours_of(const std::vector<uint8_t>& pixels, std::span<const uint8_t> dac) {
    std::vector<Rgb> out;
    out.reserve(pixels.size());
    for (uint8_t i : pixels) {
        out.push_back({widen_component(dac[3 * i]), widen_component(dac[3 * i + 1]), widen_component(dac[3 * i + 2])});
    }
    return out;
}

std::vector<Rgb> read_png_colours(const fs::path& path, unsigned& width, unsigned& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << " is no PNG";
        return {};
    }
    width = image.width;
    height = image.height;
    image.format = PNG_FORMAT_RGB;
    std::vector<Rgb> rgb(PNG_IMAGE_SIZE(image) / 3);
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    return rgb;
}

// A GIF's frames as it shows them, each image drawn over the one before
// (the writer never disposes), in colours; with the delays.
struct ShownGif {
    int width = 0, height = 0;
    std::vector<std::vector<Rgb>> frames;
    std::vector<int> delays;
};

ShownGif read_gif(const fs::path& path) {
    ShownGif shown;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << path << " cannot be read as a GIF";
        return shown;
    }
    shown.width = gif->SWidth;
    shown.height = gif->SHeight;
    std::vector<Rgb> canvas(static_cast<size_t>(shown.width) * static_cast<size_t>(shown.height));
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor) {
                    continue;  // the frame before shows through
                }
                const GifColorType c = map->Colors[index];
                canvas[static_cast<size_t>(d.Top + y) * static_cast<size_t>(shown.width) + static_cast<size_t>(d.Left + x)] =
                    {c.Red, c.Green, c.Blue};
            }
        }
        shown.frames.push_back(canvas);
        shown.delays.push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return shown;
}

std::span<const uint8_t, frame_bytes> frame_span(const std::vector<uint8_t>& frame) {
    return std::span<const uint8_t, frame_bytes>(frame.data(), frame_bytes);
}

class Snapshots : public FrameKeys {
protected:
    void SetUp() override {
        ASSERT_EQ(test::run_tool({"demo", dir.path.string()}), 0);
        const std::vector<uint8_t> pcx = test::read_file(dir.path / "title2.pcx");
        dac.resize(768);
        for (size_t i = 0; i < 768; ++i) {
            dac[i] = pcx[pcx.size() - 768 + i] >> 2;
        }
    }
    std::vector<uint8_t> dac;  // the palette as the display holds it
};

TEST_F(Snapshots, F12WritesTheFrameOfItsPassAt1280By960UnderAFreeName) {
    const Frames plain = render_frames(dir.path, 12, "");
    // A file with the first name is there already, and stays as it was.
    test::write_text(dir.path / "mode13-0001.png", "kept");
    std::string err;
    const Frames frames = render_frames(dir.path, 12, "4: 58 d8\n9: 58\n10: d8 58 d8\n", &err);
    EXPECT_TRUE(frames == plain) << "F12 changed the frames";
    EXPECT_EQ(test::read_text(dir.path / "mode13-0001.png"), "kept");
    const std::string shots = dir.path.string() + "/mode13-";
    EXPECT_EQ(err, shots + "0002.png: screenshot, 1280 x 960\n" + shots + "0003.png: screenshot, 1280 x 960\n" +
                       shots + "0004.png: screenshot, 1280 x 960\n");
    EXPECT_FALSE(fs::exists(dir.path / "mode13-0005.png"));

    const std::map<std::string, int> shot_passes = {{"0002", 4}, {"0003", 9}, {"0004", 10}};
    for (const auto& [number, pass] : shot_passes) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        unsigned width = 0, height = 0;
        const auto png = read_png_colours(dir.path / ("mode13-" + number + ".png"), width, height);
        ASSERT_EQ(width, 1280u);
        ASSERT_EQ(height, 960u);
        EXPECT_TRUE(png == colours_of(shape_frame(frame_span(frames[pass - 1]), ImageShape{4, true}), dac));
    }
}

TEST_F(Snapshots, F11WritesTheLoopFromTheCurrentViewAsAFreshStartDrawsIt) {
    // A fresh start from the start view draws these as frames 1 to 29.
    const Frames first_cycle = render_frames(dir.path, 29, "");
    const Frames plain = render_frames(dir.path, 60, "");
    std::string err;
    // Pressed at pass 40 (frame 11, bias 39), paused, and again while turned.
    const Frames frames =
        render_frames(dir.path, 60, "40: 57 d7\n41: 39 b9\n45: 57 d7\n50: 39 b9 4b\n52: cb 57 d7\n", &err,
                      {"--fps", "25"});
    EXPECT_TRUE(std::equal(frames.begin(), frames.begin() + 41, plain.begin())) << "F11 changed the frames";
    const std::string shots = dir.path.string() + "/mode13-";
    EXPECT_EQ(err, shots + "0001.gif: loop of 29 frames at 25 fps, 640 x 480\n" + shots +
                       "0002.gif: loop of 29 frames at 25 fps, 640 x 480\n" + shots +
                       "0003.gif: loop of 29 frames at 25 fps, 640 x 480\n");

    for (const char* name : {"mode13-0001.gif", "mode13-0002.gif"}) {
        SCOPED_TRACE(name);
        const ShownGif gif = read_gif(dir.path / name);
        ASSERT_EQ(gif.width, 640);
        ASSERT_EQ(gif.height, 480);
        ASSERT_EQ(gif.frames.size(), 29u);
        for (int f = 1; f <= 29; ++f) {
            EXPECT_TRUE(gif.frames[f - 1] ==
                        colours_of(shape_frame(frame_span(first_cycle[f - 1]), ImageShape{2, true}), dac))
                << "frame " << f;
        }
        // 25 frames a second: four hundredths each.
        EXPECT_EQ(gif.delays, std::vector<int>(29, 4));
    }
    // From the turned view, the frames differ.
    const ShownGif turned = read_gif(dir.path / "mode13-0003.gif");
    ASSERT_EQ(turned.frames.size(), 29u);
    EXPECT_FALSE(turned.frames[0] == colours_of(shape_frame(frame_span(first_cycle[0]), ImageShape{2, true}), dac));
}

// A folder the files cannot go to: one line each, and the run goes on.
TEST_F(Snapshots, AFolderThatTakesNoFileGivesOneLineAndTheRunGoesOn) {
    const Frames plain = render_frames(dir.path, 6, "");
    test::write_text(dir.path / "a-file", "");
    fs::create_directory(dir.path / "read-only");
    fs::permissions(dir.path / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        fs::path folder;
        const char* reason;
    };
    std::vector<Case> cases = {{dir.path / "missing", "No such file or directory"},
                               {dir.path / "a-file", "Not a directory"}};
    // The permission bits do not stop root; the kernel's own folders do.
    cases.push_back(geteuid() != 0 ? Case{dir.path / "read-only", "Permission denied"}
                                   : Case{"/sys", "Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        std::string err;
        const Frames frames = render_frames(dir.path, 6, "2: 58 d8\n3: 57 d7\n", &err, {"--shots", c.folder.string()});
        EXPECT_TRUE(frames == plain);
        const std::string folder = c.folder.string() + "/mode13-0001.";
        EXPECT_EQ(err, folder + "png: cannot be written: " + c.reason + "\n" + folder + "gif: cannot be written: " +
                           c.reason + "\n");
    }
    fs::permissions(dir.path / "read-only", fs::perms::owner_all);
}

}  // namespace
}  // namespace mode13
