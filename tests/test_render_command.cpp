// mode13-tool render as a user runs it: the whole start-up, loop and shutdown
// on the headless machine.
#include <gtest/gtest.h>
#include <png.h>

#include <set>

#include "assets/pcx.h"
#include "platform/headless.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

class RenderCommand : public testing::Test {
protected:
    void SetUp() override {
        picture = test::test_picture();
        // make_pcx takes the largest coordinates, not the size: 319 and 199 stand for 320 x 200.
        test::write_file(dir.path / "title2.pcx",
                         test::make_pcx(319, 199, test::encode_pcx_rows(picture, 320, 200),
                                        test::test_palette()));
    }

    // Renders with the given key script and gives the number of frames written.
    size_t frames_with_keys(const std::string& keys) {
        test::write_text(dir.path / "keys.txt", keys);
        const auto raw = dir.path / "out.raw";
        // The 50 passes are the upper limit, so a script without Esc yields 50 frames and a
        // smaller result means that a key ended the loop.
        EXPECT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "50", "--keys",
                                  (dir.path / "keys.txt").string(), "--raw", raw.string()}),
                  0);
        return test::read_file(raw).size() / 64000;
    }

    test::TempDir dir;
    std::vector<uint8_t> picture;
};

TEST_F(RenderCommand, EmptySceneShowsThePictureInEveryFrame) {
    const auto raw = dir.path / "out.raw";
    ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "300", "--raw", raw.string()}), 0);
    const auto bytes = test::read_file(raw);
    // The size must hold before the loop, which reads 64000 bytes at each frame's offset without a
    // further bounds check.
    ASSERT_EQ(bytes.size(), 300u * 64000u);
    for (size_t frame = 0; frame < 300; ++frame) {
        ASSERT_TRUE(std::equal(picture.begin(), picture.end(), bytes.begin() + frame * 64000))
            << "frame " << frame + 1;
    }
    // The display came back as it was.
    EXPECT_FALSE(headless_graphics_mode);
}

TEST_F(RenderCommand, EscEndsTheLoopAfterThePassUnderWay) {
    // The number before the colon is the pass at which the bytes arrive. Pass 0 comes before the
    // first frame, so nothing is written; Esc at pass 5 still lets frame 5 out.
    EXPECT_EQ(frames_with_keys("0: 01\n"), 0u);
    EXPECT_EQ(frames_with_keys("5: 01\n"), 5u);
    // Press and release arrive in the same pass, so the loop must remember the press and not just
    // look at the key's final state. The line also covers comments and the 0x prefix.
    EXPECT_EQ(frames_with_keys("# Esc pressed and released\n3: 0x01 0x81  # still latched\n"), 3u);
    EXPECT_EQ(frames_with_keys("\n"), 50u);
}

TEST_F(RenderCommand, BadKeyScriptsAreRefusedWithTheirLine) {
    struct Case {
        std::string keys;
        const char* message;
    };
    const Case cases[] = {
        {"1: 4b zz\n", "keys.txt: line 1: 'zz' is not a hex byte"},
        {"\n\nx: 4b\n", "keys.txt: line 3: 'x' is not a pass number"},
        {"4b\n", "keys.txt: line 1: expected"},
        {"1: 100\n", "'100' is not a hex byte"},
    };
    for (const Case& c : cases) {
        test::write_text(dir.path / "keys.txt", c.keys);
        std::string err;
        EXPECT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "1", "--keys",
                                  (dir.path / "keys.txt").string(), "--raw", (dir.path / "out.raw").string()},
                                 &err),
                  1)
            << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // No run in this test succeeds, so the file can exist only if a refused script got as far
        // as opening the output.
        EXPECT_FALSE(std::filesystem::exists(dir.path / "out.raw"));
    }
}

TEST_F(RenderCommand, RefusedPictureStopsBeforeTheDisplayIsTouched) {
    // Ten data bytes are far too few for 256 x 256 pixels, yet the expected message is about the
    // size: the dimensions are checked before the data is decoded. Byte 8 is where make_pcx puts
    // the low byte of xmax.
    test::write_file(dir.path / "title2.pcx",
                     test::make_pcx(255, 255, std::vector<uint8_t>(10, 1), test::test_palette()));
    std::string err;
    const auto raw = dir.path / "out.raw";
    test::write_text(raw, "kept");
    EXPECT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "3", "--raw", raw.string()}, &err), 1);
    EXPECT_EQ(test::read_text(raw), "kept");  // a refusal leaves the output as it was
    EXPECT_NE(err.find("title2.pcx: byte 8: picture is 256 x 256, must be 320 x 200"), std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(headless_palette_uploads, 0);
    EXPECT_FALSE(headless_graphics_mode);

    // With the picture gone the folder holds none of the files the command looks for, which has
    // its own message. run_tool assigns err afresh, so text from the first run cannot satisfy the
    // check.
    std::filesystem::remove(dir.path / "title2.pcx");
    EXPECT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "3", "--raw", raw.string()}, &err), 1);
    EXPECT_NE(err.find("no zembrolt.3ds, zembrolt.vue or title2.pcx in the folder"), std::string::npos) << err;
}

TEST_F(RenderCommand, PngFramesCarryTheWidenedPalette) {
    // Nothing in the test creates this folder, so the command has to.
    const auto png_dir = dir.path / "png";
    ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "2", "--png", png_dir.string()}), 0);
    EXPECT_TRUE(std::filesystem::exists(png_dir / "frame-0002.png"));
    EXPECT_FALSE(std::filesystem::exists(png_dir / "frame-0003.png"));

    png_image image{};
    // libpng's simplified reader needs a zeroed structure with the version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (png_dir / "frame-0001.png").c_str()));
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    // This has to be checked before the format is overwritten below, since it tells that the file
    // itself stores palette indices.
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
    // Asking for RGB makes libpng look the colours up. PNG_IMAGE_SIZE depends on the format, so
    // the buffer is sized after this line.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    const auto pal = test::test_palette();
    // A step of 997 samples 65 pixels spread over the picture.
    for (size_t i = 0; i < picture.size(); i += 997) {
        const int index = picture[i];
        for (int k = 0; k < 3; ++k) {
            // The palette loses its low two bits, then the top two of the six fill the gap: 200
            // becomes 50, then 200 | 3 = 203, and 255 stays 255.
            const uint8_t six = pal[3 * index + k] >> 2;
            ASSERT_EQ(rgb[3 * i + k], static_cast<uint8_t>((six << 2) | (six >> 4))) << "pixel " << i;
        }
    }
}

TEST_F(RenderCommand, GifHoldsEveryFrame) {
    const auto gif = dir.path / "out.gif";
    ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "4", "--gif", gif.string(),
                              "--fps", "25"}),
              0);
    const auto bytes = test::read_file(gif);
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    // One image descriptor (0x2C after a graphic control block) per frame.
    int images = 0;
    // The control block takes eight bytes: three of introducer, label and size, four of data and a
    // terminator. The descriptor therefore starts at offset 8, the furthest byte the loop bound
    // must allow for.
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0x21 && bytes[i + 1] == 0xF9 && bytes[i + 2] == 4 && bytes[i + 8] == 0x2C) {
            ++images;
        }
    }
    EXPECT_EQ(images, 4);

    // Esc before the first pass: no frame, so no GIF, and one line says so;
    // a GIF already there stays as it was.
    test::write_text(dir.path / "keys.txt", "0: 01\n");
    // The first path holds the GIF of the run above, the second does not exist yet.
    for (const auto& path : {gif, dir.path / "new.gif"}) {
        std::string err;
        // Ending without a frame is not a failure: the status stays 0 and only stderr tells of it.
        ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "4", "--keys",
                                  (dir.path / "keys.txt").string(), "--gif", path.string()},
                                 &err),
                  0);
        EXPECT_EQ(err, path.string() + ": no GIF written: no frame was presented (Esc came before the first pass)\n");
    }
    EXPECT_TRUE(test::read_file(gif) == bytes);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "new.gif"));
}

TEST_F(RenderCommand, PngFramesOfAnEarlierLongerRunAreRemovedAndCounted) {
    const auto png_dir = dir.path / "png";
    ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "5", "--png", png_dir.string()}), 0);
    // Files that only look like frames, and other files, stay.
    for (const char* name : {"frame-12.png", "frame-0004.png.txt", "notes.txt", "frame-0004.PNG"}) {
        // None of these has the exact form of four digits and a lower-case .png at the end.
        test::write_text(png_dir / name, "kept");
    }
    std::string err;
    ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "2", "--png", png_dir.string()}, &err), 0);
    // Five frames less the two just rewritten leaves 0003 to 0005 to remove.
    EXPECT_EQ(err, png_dir.string() + ": removed 3 frame files of an earlier, longer run, beyond frame-0002.png\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(png_dir)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"frame-0001.png", "frame-0002.png", "frame-12.png", "frame-0004.png.txt",
                                            "notes.txt", "frame-0004.PNG"}));

    // A run as long says nothing.
    ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "2", "--png", png_dir.string()}, &err), 0);
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace mode13
