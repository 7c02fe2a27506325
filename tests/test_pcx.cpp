#include <gtest/gtest.h>

#include "assets/pcx.h"
#include "platform/headless.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using test::make_pcx;
using test::test_palette;

std::vector<uint8_t> decode(std::vector<uint8_t> coded, int width, int height) {
    const auto file = make_pcx(width - 1, height - 1, coded, test_palette());
    std::vector<uint8_t> pixels;
    decode_pcx_pixels(file, width, height, pixels);
    return pixels;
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
    decode_pcx_pixels(file, 320, 200, pixels);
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
    void SetUp() override { headless_reset(); }
    test::TempDir dir;
};

TEST_F(PcxLoad, PaletteIsShiftedAndUploadedBeforeThePixelsAndEachUploadReplacesAll) {
    const auto pixels = test::test_picture();
    const auto coded = test::encode_pcx_rows(pixels, 320, 200);
    const auto bytes = make_pcx(319, 199, coded, test_palette());
    test::write_file(dir.path / "p.pcx", bytes);
    PcxFile file;
    ASSERT_FALSE(load_pcx_file(dir.path / "p.pcx", file));
    read_pcx_picture(file);
    EXPECT_EQ(picture_pixels, pixels);
    const auto pal = test_palette();
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(palette[i], pal[i] >> 2) << i;
    }
    EXPECT_EQ(headless_dac, palette);
    EXPECT_EQ(headless_palette_uploads, 1);

    // A second picture with another palette replaces every entry.
    std::vector<uint8_t> grey(768, 252);
    test::write_file(dir.path / "q.pcx", make_pcx(319, 199, coded, grey));
    ASSERT_FALSE(load_pcx_file(dir.path / "q.pcx", file));
    read_pcx_picture(file);
    for (uint8_t v : headless_dac) {
        ASSERT_EQ(v, 63);
    }
}

TEST_F(PcxLoad, PaletteIsAlwaysTheLast768Bytes) {
    auto bytes = make_pcx(319, 199, std::vector<uint8_t>(), test_palette());
    bytes.pop_back();  // drop the last palette byte: the window moves one byte back
    bytes.insert(bytes.end() - 767, 0x40);
    PcxFile file{"x", bytes};
    read_pcx_picture(file);
    EXPECT_EQ(palette[0], 0x40 >> 2);
}

TEST_F(PcxLoad, RefusesWhatTheRendererCannotShow) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    const auto pal = test_palette();
    const std::vector<uint8_t> coded(10, 1);
    const Case cases[] = {
        {"too short", std::vector<uint8_t>(128 + 767, 0), "shorter than the 896"},
        {"too wide", make_pcx(639, 199, coded, pal), "picture is 640 x 200"},
        {"too low", make_pcx(319, 99, coded, pal), "picture is 320 x 100"},
        {"negative", make_pcx(0xFFFF, 199, coded, pal), "picture is 0 x 200"},
    };
    for (const Case& c : cases) {
        test::write_file(dir.path / "bad.pcx", c.bytes);
        PcxFile file;
        const auto error = load_pcx_file(dir.path / "bad.pcx", file);
        ASSERT_TRUE(error) << c.what;
        EXPECT_NE(format_read_error(*error).find(c.fault), std::string::npos)
            << c.what << ": " << format_read_error(*error);
        EXPECT_NE(error->file.find("bad.pcx"), std::string::npos);
    }
    PcxFile file;
    const auto missing = load_pcx_file(dir.path / "missing.pcx", file);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->fault, "cannot be opened");
}

TEST(PcxRealFiles, PicturesFromOtherProgramsDecodeToWhatIndependentReadersFind) {
    const auto dir = test::real_fixtures();
    if (dir.empty()) {
        GTEST_SKIP() << "MODE13_REAL_FIXTURES is not set";
    }
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {{"allegro5_mysha", true},         {"allegro5_allegro", true},
                          {"allegro5_planet", false},       {"pillow_odd_stride", false},
                          {"blitz3d_GargoyleSkin", false},  {"allegro5_mask_24bit_3planes", false}};
    for (const Case& c : cases) {
        const auto path = dir / "pcx" / (std::string(c.name) + ".pcx");
        PcxFile file;
        const auto error = load_pcx_file(path, file);
        ASSERT_EQ(!error, c.accepted) << c.name;
        if (c.accepted) {
            read_pcx_picture(file);
            EXPECT_EQ(picture_pixels, test::read_file(dir / "pcx" / (std::string(c.name) + ".indices")))
                << c.name;
            const auto pal = test::read_file(dir / "pcx" / (std::string(c.name) + ".palette"));
            ASSERT_EQ(pal.size(), 768u);
            for (int i = 0; i < 768; ++i) {
                ASSERT_EQ(palette[i], pal[i] >> 2) << c.name << " palette byte " << i;
            }
        }
    }
    // The padded picture, decoded as the viewer decodes (rows of xmax + 1),
    // matches what the row-length rule gives.
    const auto planet = test::read_file(dir / "pcx" / "allegro5_planet.pcx");
    std::vector<uint8_t> pixels;
    decode_pcx_pixels(planet, 49, 49, pixels);
    EXPECT_EQ(pixels, test::read_file(dir / "pcx" / "allegro5_planet.spec.indices"));
}

}  // namespace
}  // namespace mode13
