#include <gtest/gtest.h>

#include "assets/pcx.h"
#include "driver/viewer.h"
#include "platform/headless.h"
#include "render/render_state.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using test::make_pcx;
using test::test_palette;

std::vector<uint8_t> decode(std::vector<uint8_t> coded, int width, int height) {
    const auto file = make_pcx(width - 1, height - 1, coded, test_palette());
    std::vector<uint8_t> pixels;
    decode_pcx_rows(file, width, height, pixels);
    return pixels;
}

// The picture the bytes make, or none (a failure) when they are refused.
std::optional<PcxPicture> parsed(std::vector<uint8_t> bytes) {
    std::optional<PcxPicture> picture;
    const auto error = parse_pcx_picture(std::move(bytes), "p.pcx", picture);
    EXPECT_FALSE(error) << format_fault(*error);
    if (error) {
        return std::nullopt;
    }
    return picture;
}

TEST(PcxDecode, RunsLiteralsAndTheRowEnd) {
    struct Case {
        const char* what;
        std::vector<uint8_t> coded;
        std::vector<uint8_t> pixels;  // 4 x 2 picture
    };
    const Case cases[] = {
        {"literals", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"runs", {0xC4, 9, 0xC2, 7, 0xC2, 0xFF}, {9, 9, 9, 9, 7, 7, 255, 255}},
        // A run past the row end is cut there; the next code starts the next row.
        {"run cut at row end", {1, 0xC5, 9, 2, 3, 4, 5}, {1, 9, 9, 9, 2, 3, 4, 5}},
        // 0xC0 writes nothing but still takes its value byte.
        {"empty run", {0xC0, 77, 1, 2, 0xC0, 0xC0, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.coded, 4, 2), c.pixels) << c.what;
    }
}

TEST(PcxDecode, PixelDataCutShortCompletesThePictureWithIndex255) {
    // Only the header and one code: every byte after the file's end reads 255.
    std::vector<uint8_t> file(128, 0);
    file.push_back(0x05);
    std::vector<uint8_t> pixels;
    decode_pcx_rows(file, 320, 200, pixels);
    ASSERT_EQ(pixels.size(), 64000u);
    EXPECT_EQ(pixels[0], 5);
    for (size_t i = 1; i < pixels.size(); ++i) {
        ASSERT_EQ(pixels[i], 255) << "pixel " << i;
    }
}

TEST(PcxDecode, BytesPerLineIsIgnored) {
    // Rows coded with a pad byte each: the pad becomes the next row's first pixel.
    EXPECT_EQ(decode({1, 2, 3, 0, 4, 5, 6, 0}, 3, 2), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5}));
}

class PcxLoad : public testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        picture_pixels.clear();
    }
    void TearDown() override { headless_reset(); }
    test::TempDir dir;
};

// Start-up's order: the palette reaches the display while no pixel of the
// picture has been decoded yet.
TEST_F(PcxLoad, PaletteIsShiftedAndUploadedBeforeThePixelsAndEachUploadReplacesAll) {
    const auto pixels = test::test_picture();
    const auto coded = test::encode_pcx_rows(pixels, 320, 200);
    std::vector<size_t> pixels_at_upload;
    headless_set_palette_sink([&](std::span<const uint8_t, palette_size>) {
        pixels_at_upload.push_back(picture_pixels.size());
    });
    const auto first = parsed(make_pcx(319, 199, coded, test_palette()));
    ASSERT_TRUE(first);
    show_picture(*first);
    EXPECT_EQ(pixels_at_upload, std::vector<size_t>{0});
    EXPECT_TRUE(test::same_frames(picture_pixels, pixels));
    const auto pal = test_palette();
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(headless_dac[i], pal[i] >> 2) << i;
    }
    EXPECT_EQ(headless_palette_uploads, 1);

    // A second picture with another palette replaces every entry.
    picture_pixels.clear();
    const auto second = parsed(make_pcx(319, 199, coded, std::vector<uint8_t>(768, 252)));
    ASSERT_TRUE(second);
    show_picture(*second);
    EXPECT_EQ(pixels_at_upload, (std::vector<size_t>{0, 0}));
    for (uint8_t v : headless_dac) {
        ASSERT_EQ(v, 63);
    }
}

TEST_F(PcxLoad, PaletteIsAlwaysTheLast768Bytes) {
    auto bytes = make_pcx(319, 199, std::vector<uint8_t>(), test_palette());
    bytes.pop_back();  // drop the last palette byte: the window moves one byte back
    bytes.insert(bytes.end() - 767, 0x40);
    bytes.insert(bytes.end() - 768, 0x0C);  // the mark stays just before it
    const auto picture = parsed(bytes);
    ASSERT_TRUE(picture);
    std::array<uint8_t, palette_size> pal{};
    decode_pcx_palette(*picture, pal);
    EXPECT_EQ(pal[0], 0x40 >> 2);
}

// Each header a converter may write that the viewer cannot show is refused
// at its byte, with what is wrong; a picture whose pixel data ends early
// but keeps its palette is taken.
TEST_F(PcxLoad, RefusesWhatTheRendererCannotShow) {
    const auto pal = test_palette();
    const std::vector<uint8_t> coded(10, 1);
    const auto good = make_pcx(319, 199, coded, pal);
    const auto with = [&](size_t at, uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // A longer picture cut short: 2000 coded bytes and the palette, less 400.
    const auto long_good = make_pcx(319, 199, std::vector<uint8_t>(2000, 1), pal);
    const std::vector<uint8_t> cut(long_good.begin(), long_good.end() - 400);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* line;
    };
    const Case cases[] = {
        {"too short", std::vector<uint8_t>(128 + 767, 0), "p.pcx: file is 895 bytes, shorter than the 896"},
        {"not a PCX", with(0, 0x89), "p.pcx: byte 0: first byte is 137, not 10: not a PCX picture"},
        {"encoding 0", with(2, 0), "p.pcx: byte 2: encoding is 0, not 1"},
        {"4 bits", with(3, 4), "p.pcx: byte 3: 4 bits per pixel, must be 8"},
        {"3 planes", with(65, 3), "p.pcx: byte 65: 3 colour planes, must be 1"},
        {"too wide", make_pcx(639, 199, coded, pal), "p.pcx: byte 8: picture is 640 x 200, must be 320 x 200"},
        {"too low", make_pcx(319, 99, coded, pal), "p.pcx: byte 8: picture is 320 x 100"},
        {"negative", make_pcx(0xFFFF, 199, coded, pal), "p.pcx: byte 8: picture is 0 x 200"},
        {"no marker", with(138, 0x0B), "p.pcx: byte 138: no 256-colour palette at the end"},
        {"cut short", cut, "p.pcx: byte 1728: no 256-colour palette at the end"},
    };
    for (const Case& c : cases) {
        std::optional<PcxPicture> picture;
        const auto error = parse_pcx_picture(c.bytes, "p.pcx", picture);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(format_fault(*error).rfind(c.line, 0), 0u) << c.what << ": " << format_fault(*error);
        EXPECT_FALSE(picture) << c.what;
    }

    // Ten coded pixels, then the mark and the palette read as pixels too,
    // then 255 to the end of the picture.
    const auto taken = parsed(good);
    ASSERT_TRUE(taken);
    std::vector<uint8_t> pixels;
    decode_pcx_pixels(*taken, pixels);
    std::vector<uint8_t> expected;
    decode_pcx_rows(good, 320, 200, expected);
    EXPECT_TRUE(test::same_frames(pixels, expected));
    ASSERT_EQ(pixels.size(), 64000u);
    EXPECT_EQ(pixels[9], 1);
    EXPECT_EQ(pixels[63999], 255);

    test::write_file(dir.path / "dir.pcx", good);
    std::optional<PcxPicture> picture;
    const struct {
        std::filesystem::path path;
        const char* reason;
    } unreadable[] = {{dir.path / "missing.pcx", "cannot be opened: No such file or directory"},
                      {dir.path, "cannot be opened: Is a directory"}};
    for (const auto& u : unreadable) {
        const auto error = read_pcx_picture(u.path, picture);
        ASSERT_TRUE(error) << u.path;
        EXPECT_EQ(error->fault, u.reason);
        EXPECT_EQ(error->file, u.path.string());
    }
}

TEST(PcxRealFiles, PicturesFromOtherProgramsDecodeToWhatIndependentReadersFind) {
    const auto dir = test::real_fixtures();
    if (dir.empty()) {
        GTEST_SKIP() << "MODE13_REAL_FIXTURES is not set";
    }
    struct Case {
        const char* name;
        const char* refusal;  // the start of the fault; empty when accepted
    };
    const Case cases[] = {{"allegro5_mysha", ""},
                          {"allegro5_allegro", ""},
                          {"allegro5_planet", "byte 8: picture is 49 x 49"},
                          {"pillow_odd_stride", "byte 8: picture is 371 x 150"},
                          {"blitz3d_GargoyleSkin", "byte 8: picture is 256 x 256"},
                          // A truecolour picture: three planes, and no palette either.
                          {"allegro5_mask_24bit_3planes", "byte 65: 3 colour planes"}};
    for (const Case& c : cases) {
        const auto path = dir / "pcx" / (std::string(c.name) + ".pcx");
        std::optional<PcxPicture> picture;
        const auto error = read_pcx_picture(path, picture);
        if (*c.refusal) {
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ((error->place + ": " + error->fault).rfind(c.refusal, 0), 0u)
                << c.name << ": " << format_fault(*error);
            continue;
        }
        ASSERT_FALSE(error) << format_fault(*error);
        ASSERT_TRUE(picture) << c.name;
        std::vector<uint8_t> pixels;
        decode_pcx_pixels(*picture, pixels);
        EXPECT_TRUE(
            test::same_frames(pixels, test::read_file(dir / "pcx" / (std::string(c.name) + ".indices"))))
            << c.name;
        const auto pal = test::read_file(dir / "pcx" / (std::string(c.name) + ".palette"));
        ASSERT_EQ(pal.size(), 768u);
        std::array<uint8_t, palette_size> shifted{};
        decode_pcx_palette(*picture, shifted);
        for (int i = 0; i < 768; ++i) {
            ASSERT_EQ(shifted[i], pal[i] >> 2) << c.name << " palette byte " << i;
        }
    }
    // The 3-plane picture is not 320 x 200 either.
    const auto mask = test::read_file(dir / "pcx" / "allegro5_mask_24bit_3planes.pcx");
    ASSERT_GT(mask.size(), 12u);
    EXPECT_EQ(mask[8] | (mask[9] << 8), 419);
    // The padded picture, decoded as the viewer decodes (rows of xmax + 1),
    // matches what the row-length rule gives.
    std::vector<uint8_t> pixels;
    decode_pcx_rows(test::read_file(dir / "pcx" / "allegro5_planet.pcx"), 49, 49, pixels);
    EXPECT_TRUE(
        test::same_frames(pixels, test::read_file(dir / "pcx" / "allegro5_planet.width-rule.indices")));
}

}  // namespace
}  // namespace mode13
