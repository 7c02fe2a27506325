// Sprite sheets, turntables and transparent frames of the demo character,
// held to mode13-tool render's frames and to the second renderer, which says
// independently which pixels the figure's faces drew.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <nlohmann/json.hpp>

#include "assets/pcx.h"
#include "driver/command_line.h"
#include "driver/viewer.h"
#include "math/angle.h"
#include "render/render_state.h"
#include "tests/oracle/oracle.h"
#include "tests/test_support.h"
#include "tools/sheet_writer.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// An indexed PNG as its file holds it: the indices, and the alpha of each
// palette entry (255 for the entries tRNS leaves out).
struct IndexedPng {
    // Pixels run row by row from the top, width bytes a row with no padding, so pixel (x, y) is at
    // y * width + x.
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> alpha = std::vector<uint8_t>(palette_entries, 255);
};

IndexedPng read_indexed_png(const fs::path& path) {
    IndexedPng out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so the branch releases the read
    // struct and the file itself. It returns a new IndexedPng instead of out, which may be half
    // filled by then.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng failed on " << path;
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return IndexedPng{};
    }
    png_init_io(png, file);
    // The identity transform leaves the samples as stored, so the rows hold palette indices and
    // not expanded colours. With the bit depth of 8 expected below, a row is one byte a pixel.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    // The rows, like the alpha array further down, belong to the read struct, so both are copied
    // into out before it is destroyed.
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < out.height; ++y) {
        out.pixels.insert(out.pixels.end(), rows[y], rows[y] + out.width);
    }
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    if (png_get_tRNS(png, info, &alpha, &alpha_count, nullptr) != 0) {
        std::copy(alpha, alpha + alpha_count, out.alpha.begin());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

// The one palette index an image marks transparent.
int transparent_index(const std::vector<uint8_t>& alpha) {
    // Each entry must be wholly clear or wholly solid, with exactly one clear. When there is none,
    // the result is -1 along with a recorded failure.
    int found = -1;
    for (int i = 0; i < palette_entries; ++i) {
        if (alpha[static_cast<size_t>(i)] == 0) {
            EXPECT_EQ(found, -1) << "a second transparent index " << i;
            found = i;
        } else {
            EXPECT_EQ(alpha[static_cast<size_t>(i)], 255) << "index " << i;
        }
    }
    EXPECT_GE(found, 0) << "no transparent index";
    return found;
}

// The frames of a render, 64000 bytes each.
std::vector<uint8_t> render_frames(const fs::path& dir, std::vector<std::string> options) {
    // Every call uses the same file name in the folder, so the file is removed once read and no
    // later call can take these frames for its own.
    const fs::path raw = dir / "frames.raw";
    std::vector<std::string> args = {"render", dir.string(), "--raw", raw.string()};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(test::run_tool(args), 0);
    auto bytes = test::read_file(raw);
    fs::remove(raw);
    return bytes;
}

// The span points into frames, which must outlive it. The index counts from 0 while passes count
// from 1, so pass p is found at index p - 1.
std::span<const uint8_t> frame_of(const std::vector<uint8_t>& frames, size_t index) {
    return std::span(frames).subspan(index * screen_size, screen_size);
}

// The demo character, written once for every test here.
const fs::path& demo_folder() {
    // Both statics are set up on the first call, the folder before the run that fills it, and the
    // folder then lasts until the process ends. The check on written is repeated in each call, so
    // a failed demo run shows in every test that needs the folder.
    static test::TempDir dir;
    static const bool written = test::run_tool({"demo", dir.path.string()}) == 0;
    EXPECT_TRUE(written) << "mode13-tool demo failed";
    return dir.path;
}

// Fixture over the shared demo folder. A test that uses oracle_drawn must call load_demo first,
// because that helper reads the global character_scene and picture_pixels. TearDown lets go of the
// scene and the sine table that load_demo set up.
class Sheets : public testing::Test {
protected:
    void SetUp() override { dir = demo_folder(); }
    void TearDown() override {
        character_scene.reset();
        release_sine_table();
    }

    // 1 where the second renderer's faces wrote a pixel of the frame a fresh
    // start draws for the frame number from this view (the bias frame - 1).
    std::vector<uint8_t> oracle_drawn(const ViewState& view, int32_t frame) {
        oracle::Canvas canvas{std::vector<uint8_t>(screen_size), std::vector<float>(screen_size, 0.0f),
                              picture_pixels, frame - 1};
        oracle::draw_scene(canvas, view.distance, view.pitch, view.yaw, 0, frame, character_scene.get());
        std::vector<uint8_t> drawn(screen_size);
        for (size_t i = 0; i < drawn.size(); ++i) {
            // The mask is taken from depth, which starts at 0 everywhere, and not from colour: a
            // face may write the same index the picture already has there, and that pixel still
            // counts as drawn.
            drawn[i] = canvas.depth[i] > 0.0f ? 1 : 0;
        }
        return drawn;
    }

    // The character and the picture of the folder, for the second renderer.
    void load_demo() {
        build_sine_table();
        // The loaders give a value that tests true when they fail, so ASSERT_FALSE here demands
        // success.
        ASSERT_FALSE(load_character(dir));
        std::optional<PcxPicture> picture;
        ASSERT_FALSE(read_pcx_picture(dir / picture_file, picture));
        std::array<uint8_t, palette_size> dac{};
        decode_pcx_palette(*picture, dac);
        picture_pixels.assign(screen_size, 0);
        decode_pcx_pixels(*picture, picture_pixels);
    }

    fs::path dir;
};

// Works out each pixel of the sheet from two sources: the second renderer's mask says which pixels
// belong to the figure, and the render command's frame says what index they have. All else in a
// cell, the pad included, must be the transparent index.
TEST_F(Sheets, CellsAreEachDirectionsFramesCroppedToTheFiguresBox) {
    // Three directions (turns 0, 120, 240), frames 2, 11, 20, 29, doubled,
    // three pixels of pad.
    const fs::path out = dir / "cells.png";
    ASSERT_EQ(test::run_tool({"sheet", dir.string(), out.string(), "--directions", "3", "--frames", "2-29",
                              "--step", "9", "--scale", "2", "--pad", "3", "--view", "10,80,1300"}),
              0);
    const IndexedPng sheet = read_indexed_png(out);
    const int transparent = transparent_index(sheet.alpha);
    ASSERT_GE(transparent, 0);

    const int32_t turns[] = {0, 120, 240};
    const int32_t frames[] = {2, 11, 20, 29};
    load_demo();
    // What the second renderer says the faces drew, and the box of it all.
    std::vector<std::vector<uint8_t>> drawn;
    // The box starts inside out, so the first drawn pixel sets all four sides. Right and bottom
    // are one past the last drawn pixel: index 645 on a screen 320 wide is column 5, row 2, and
    // pushes them to at least 6 and 3. One box covers all twelve cells, which gives them the same
    // size and keeps the figure in place between frames.
    int left = screen_width, top = screen_height, right = 0, bottom = 0;
    for (const int32_t turn : turns) {
        for (const int32_t frame : frames) {
            // The option text puts yaw first, but ViewState takes distance, pitch, yaw and frame.
            // Each direction's turn is added to the yaw asked for, so the three rows look from 10,
            // 130 and 250 degrees.
            drawn.push_back(oracle_drawn(ViewState{1300, 80, 10 + turn, 0}, frame));
            for (int i = 0; i < screen_size; ++i) {
                if (drawn.back()[static_cast<size_t>(i)] != 0) {
                    left = std::min(left, i % screen_width);
                    right = std::max(right, i % screen_width + 1);
                    top = std::min(top, i / screen_width);
                    bottom = std::max(bottom, i / screen_width + 1);
                }
            }
        }
    }
    // The box is doubled and has three pixels of pad on both sides, hence the 6: a box 50 wide
    // gives a cell of 106.
    const int cell_width = (right - left) * 2 + 6;
    const int cell_height = (bottom - top) * 2 + 6;
    ASSERT_EQ(sheet.width, 4 * cell_width);
    ASSERT_EQ(sheet.height, 3 * cell_height);

    size_t figure_as_background = 0;  // drawn pixels that show the picture's own index there
    for (size_t row = 0; row < 3; ++row) {
        const std::string view = std::to_string(10 + turns[row]) + ",80,1300";
        // The last frame on the sheet is 29, so 29 passes are enough for all four columns of this
        // direction.
        const auto rendered = render_frames(dir, {"--passes", "29", "--view", view});
        ASSERT_EQ(rendered.size(), 29u * screen_size);
        for (size_t column = 0; column < 4; ++column) {
            SCOPED_TRACE("direction " + std::to_string(row) + ", frame " + std::to_string(frames[column]));
            const auto frame = frame_of(rendered, static_cast<size_t>(frames[column] - 1));
            const auto& mask = drawn[row * 4 + column];
            size_t faults = 0;
            for (int y = 0; y < cell_height; ++y) {
                for (int x = 0; x < cell_width; ++x) {
                    const uint8_t got =
                        sheet.pixels[(row * static_cast<size_t>(cell_height) + static_cast<size_t>(y)) *
                                         static_cast<size_t>(sheet.width) +
                                     column * static_cast<size_t>(cell_width) + static_cast<size_t>(x)];
                    // Maps a sheet pixel back to the screen: x of 3 and 4 both give left, 5 gives
                    // left + 1. Division truncates toward zero, so x = 2 gives left as well
                    // although it lies in the pad. That is why in_box tests x and y against 3 and
                    // not sx and sy against left and top.
                    const int sx = left + (x - 3) / 2, sy = top + (y - 3) / 2;
                    const bool in_box = x >= 3 && y >= 3 && sx < right && sy < bottom;
                    // In the pad this index may belong to another place or lie off the screen, so
                    // mask and frame are read only after in_box has been found true.
                    const size_t i = static_cast<size_t>(sy * screen_width + sx);
                    const bool figure = in_box && mask[i] != 0;
                    const int want = figure ? frame[i] : transparent;
                    faults += got != want ? 1 : 0;
                    // Counts only the top left of each doubled pixel, so one screen pixel adds one
                    // and not four.
                    figure_as_background +=
                        figure && (x - 3) % 2 == 0 && (y - 3) % 2 == 0 && frame[i] == picture_pixels[i];
                }
            }
            EXPECT_EQ(faults, 0u);
        }
    }
    // The fixture holds figure pixels of the background's colour, which stay.
    EXPECT_GT(figure_as_background, 0u);
}

TEST_F(Sheets, AtlasHoldsEveryCellTagAndDuration) {
    struct Case {
        std::vector<std::string> options;
        // Duration is the step divided by the rate, in rounded milliseconds: 1000 / 14.5 = 68.97
        // gives 69, and a step of 2 gives 137.93, so 138. Columns count the frames taken: 3-9 by 2
        // is 3, 5, 7, 9.
        int columns, rows, duration;
        // A tag is the row's turn in degrees with the fraction cut off: with seven directions row
        // 2 stands at 720 / 7 = 102.86 and is named 102.
        std::vector<std::string> tags;
    };
    // 14.5 frames a second: the 29 frames of a 2 s clip, 69 ms each.
    const Case cases[] = {
        {{"--fps", "14.5"}, 29, 8, 69, {"0", "45", "90", "135", "180", "225", "270", "315"}},
        {{"--fps", "14.5", "--step", "2", "--frames", "3-9", "--directions", "7"},
         4,
         7,
         138,
         {"0", "51", "102", "154", "205", "257", "308"}},
        {{"--directions", "1", "--frames", "5"}, 1, 1, 33, {"0"}},
    };
    for (const Case& c : cases) {
        // The JSON takes its name from the image, walk.json beside walk.png. Each case writes over
        // the pair left by the case before.
        const fs::path out = dir / "walk.png";
        std::vector<std::string> args = {"sheet", dir.string(), out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(test::run_tool(args), 0);
        const IndexedPng sheet = read_indexed_png(out);
        const auto json = nlohmann::json::parse(test::read_text(dir / "walk.json"));
        SCOPED_TRACE(json["meta"].dump());

        // The cell size is derived from the image, so the JSON is held to the PNG actually written
        // and not to sizes fixed in the test.
        const int w = sheet.width / c.columns, h = sheet.height / c.rows;
        EXPECT_EQ(json["meta"]["image"], "walk.png");
        EXPECT_EQ(json["meta"]["format"], "I8");
        EXPECT_EQ(json["meta"]["size"], (nlohmann::json{{"w", sheet.width}, {"h", sheet.height}}));
        const auto& frames = json["frames"];
        ASSERT_EQ(frames.size(), static_cast<size_t>(c.columns * c.rows));
        for (int index = 0; index < c.columns * c.rows; ++index) {
            const auto& frame = frames[static_cast<size_t>(index)];
            // Cells are numbered along a row first, then down: with 4 columns, index 5 is column 1
            // of row 1, at x = w and y = h.
            const nlohmann::json rect = {
                {"x", index % c.columns * w}, {"y", index / c.columns * h}, {"w", w}, {"h", h}};
            EXPECT_EQ(frame["filename"], std::to_string(index));
            EXPECT_EQ(frame["frame"], rect);
            EXPECT_EQ(frame["rotated"], false);
            EXPECT_EQ(frame["trimmed"], false);
            EXPECT_EQ(frame["spriteSourceSize"], (nlohmann::json{{"x", 0}, {"y", 0}, {"w", w}, {"h", h}}));
            EXPECT_EQ(frame["sourceSize"], (nlohmann::json{{"w", w}, {"h", h}}));
            EXPECT_EQ(frame["duration"], c.duration);
        }
        const auto& tags = json["meta"]["frameTags"];
        ASSERT_EQ(tags.size(), c.tags.size());
        for (size_t row = 0; row < c.tags.size(); ++row) {
            // Both ends of a tag are inclusive: with 4 columns, row 1 runs from 4 to 7.
            const int from = static_cast<int>(row) * c.columns;
            EXPECT_EQ(tags[row], (nlohmann::json{{"name", c.tags[row]},
                                                 {"from", from},
                                                 {"to", from + c.columns - 1},
                                                 {"direction", "forward"}}));
        }
    }
}

TEST_F(Sheets, BadRequestsWriteNothing) {
    struct Case {
        std::vector<std::string> options;
        // 2 where the text of an option is refused, 1 where the options are well formed but no
        // sheet can be made from them.
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--directions", "0"}, 2, "--directions takes a whole number from 1 to 360, not '0'"},
        {{"--directions", "361"}, 2, "--directions takes a whole number from 1 to 360"},
        {{"--frames", "0-3"}, 2, "--frames takes A-B"},
        {{"--frames", "5-30"}, 2, "--frames takes A-B"},
        {{"--frames", "9-3"}, 2, "--frames takes A-B"},
        {{"--step", "0"}, 2, "--step takes"},
        {{"--view", "1,2,3,4"}, 2, "--view takes YAW[,PITCH[,DISTANCE]]"},
        // 29 columns of the figure eight times enlarged are wider than 16384.
        {{"--scale", "8"}, 1, "no sheet written: it would be"},
        {{"--directions", "360", "--pad", "40"}, 1, "more than 16384 on a side"},
        // A view from behind the camera draws no face at all.
        {{"--view", "0,90,-2000"}, 1, "no face of the character is drawn"},
    };
    const fs::path out = dir / "bad.png";
    const fs::path json = dir / "bad.json";
    // The JSON exists beforehand and the image does not, so the loop can see both kinds of damage:
    // an old file overwritten and a new one left behind.
    test::write_text(json, "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"sheet", dir.string(), out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string err;
        EXPECT_EQ(test::run_tool(args, &err), c.status);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Exactly one line end means the message is a single line with nothing after it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(test::read_text(json), "kept");
    }
}

TEST_F(Sheets, OrbitFramesAreEachPassesOwnView) {
    // Seven passes: yaws 0, 51, 102, 154, 205, 257, 308 from the first view.
    const auto orbit = render_frames(dir, {"--passes", "7", "--orbit", "--view", "30,70"});
    ASSERT_EQ(orbit.size(), 7u * screen_size);
    for (long pass = 1; pass <= 7; ++pass) {
        // The product is taken before the division, which keeps the steps from drifting: pass 4 is
        // 1080 / 7 = 154 and looks from yaw 184, where three steps of 51 would give 153.
        const long yaw = 30 + (pass - 1) * 360 / 7;
        // The fixed view is run for as many passes as the orbit has made, and only its last frame
        // is compared, because the frame number and the depth bias both depend on the pass.
        const auto single =
            render_frames(dir, {"--passes", std::to_string(pass), "--view", std::to_string(yaw) + ",70"});
        ASSERT_EQ(single.size(), static_cast<size_t>(pass) * screen_size);
        EXPECT_TRUE(std::ranges::equal(frame_of(orbit, static_cast<size_t>(pass - 1)),
                                       frame_of(single, static_cast<size_t>(pass - 1))))
            << "pass " << pass << ", yaw " << yaw;
    }
}

// Pass p of a render draws frame p with the bias p - 1, as a fresh start.
TEST_F(Sheets, TransparentPngAndGifFramesClearExactlyWhatNoFaceDrew) {
    const fs::path png_dir = dir / "clear";
    const fs::path gif = dir / "clear.gif";
    // One run writes all three outputs, so the raw frames can serve as the reference for the
    // figure's indices in the PNG and GIF frames.
    const auto raw = render_frames(dir, {"--passes", "3", "--view", "200", "--png", png_dir.string(), "--gif",
                                         gif.string(), "--transparent"});
    ASSERT_EQ(raw.size(), 3u * screen_size);
    load_demo();

    int error = 0;
    GifFileType* file = DGifOpenFileName(gif.c_str(), &error);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(DGifSlurp(file), GIF_OK);
    ASSERT_EQ(file->ImageCount, 3);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        const auto frame = frame_of(raw, static_cast<size_t>(pass - 1));
        // The option gave a yaw alone, so the pitch of 90 and the distance of 1200 are its
        // defaults.
        const auto drawn = oracle_drawn(ViewState{1200, 90, 200, 0}, pass);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", pass);
        const IndexedPng png = read_indexed_png(png_dir / name);
        // The PNG and the GIF are each held to the clear index they declare themselves; the two
        // need not agree.
        const int png_clear = transparent_index(png.alpha);

        GraphicsControlBlock control{};
        ASSERT_EQ(DGifSavedExtensionToGCB(file, pass - 1, &control), GIF_OK);
        const SavedImage& image = file->SavedImages[pass - 1];
        // The image must cover the whole screen, so that entry i of its raster is pixel i of the
        // screen.
        ASSERT_EQ(image.ImageDesc.Width * image.ImageDesc.Height, screen_size);
        // The frame has to be wiped before the next one: otherwise the old figure would show
        // through the next frame's clear pixels.
        EXPECT_EQ(control.DisposalMode, DISPOSE_BACKGROUND);
        ASSERT_NE(control.TransparentColor, NO_TRANSPARENT_COLOR);

        size_t png_faults = 0, gif_faults = 0;
        for (size_t i = 0; i < static_cast<size_t>(screen_size); ++i) {
            png_faults += png.pixels[i] != (drawn[i] != 0 ? frame[i] : png_clear) ? 1 : 0;
            gif_faults +=
                image.RasterBits[i] != (drawn[i] != 0 ? frame[i] : control.TransparentColor) ? 1 : 0;
        }
        EXPECT_EQ(png_faults, 0u);
        EXPECT_EQ(gif_faults, 0u);
    }
    DGifCloseFile(file, &error);
}

TEST(SheetPalette, FreeIndexIsTheLowestUnusedOrAFreedRepeat) {
    std::array<uint8_t, palette_size> distinct{};
    for (int i = 0; i < palette_size; ++i) {
        // Entry n gets red n % 64 and both green and blue n / 64, so no two entries are alike: 200
        // is 8, 3, 3 and 8 is 8, 0, 0.
        distinct[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 3 == 0 ? i / 3 % 64 : i / 192);
    }
    std::array<uint8_t, palette_size> repeats = distinct;
    std::copy_n(repeats.begin() + 3 * 9, 3, repeats.begin() + 3 * 200);  // 200 shows 9's colour

    struct Case {
        const char* what;
        int used_below;  // indices 0 .. used_below - 1 are drawn
        const std::array<uint8_t, palette_size>& dac;
        // An empty index means that no entry can be given up. drawn_as is set only when the freed
        // entry was in use, and names the entry of equal colour that takes over its pixels.
        std::optional<int> index, drawn_as;
    };
    const Case cases[] = {
        {"nothing drawn", 0, distinct, 0, std::nullopt},
        {"some drawn", 5, distinct, 5, std::nullopt},
        {"all but the last", 255, distinct, 255, std::nullopt},
        {"all, one colour twice", 256, repeats, 200, 9},
        {"all, each colour once", 256, distinct, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::array<bool, palette_entries> used{};
        std::fill_n(used.begin(), c.used_below, true);
        const auto free = free_palette_index(used, c.dac);
        EXPECT_EQ(free.has_value(), c.index.has_value()) << c.what;
        // Both are tested before they are read, since the check above only records a mismatch and
        // goes on.
        if (free && c.index) {
            EXPECT_EQ(free->index, *c.index) << c.what;
            EXPECT_EQ(free->drawn_as, c.drawn_as) << c.what;
        }
    }
}

TEST(SheetPalette, ClearedFrameKeepsEveryDrawnColour) {
    // Every index drawn, 200 repeating 9's colour: 200's pixels become 9.
    std::array<uint8_t, palette_size> dac{};
    for (int i = 0; i < palette_entries; ++i) {
        dac[static_cast<size_t>(3 * i)] = static_cast<uint8_t>(i % 64);
        dac[static_cast<size_t>(3 * i + 1)] = static_cast<uint8_t>(i / 64);
    }
    std::copy_n(dac.begin() + 3 * 9, 3, dac.begin() + 3 * 200);
    std::vector<uint8_t> frame(300), drawn(300, 1);
    // Pixels 0 to 255 draw each index once, so none is unused. Pixels 256 to 299 wrap round to
    // indices 0 to 43, and the odd ones among them are background: pixel 257 holds 1 and must
    // become 200.
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i);
        drawn[i] = i < 256 || i % 2 == 0 ? 1 : 0;
    }
    // clear_background changes the frame in place, so the old indices are kept to look up the
    // colours that must survive.
    const std::vector<uint8_t> before = frame;
    ASSERT_EQ(clear_background(frame, drawn, dac), std::optional<uint8_t>(200));
    for (size_t i = 0; i < frame.size(); ++i) {
        if (drawn[i] == 0) {
            EXPECT_EQ(frame[i], 200) << i;
        } else {
            // Colours are compared and not indices, because pixel 200 rightly changes its index to
            // 9 while its colour stays the same.
            EXPECT_TRUE(std::equal(dac.begin() + 3 * frame[i], dac.begin() + 3 * frame[i] + 3,
                                   dac.begin() + 3 * before[i]))
                << i;
            // Index 200 now stands for clear, so a drawn pixel left on it would vanish.
            EXPECT_NE(frame[i], 200) << i;
        }
    }
}

TEST(ViewOption, TakesYawPitchAndDistance) {
    struct Case {
        const char* text;
        // Empty where the text must be refused. Parts left out become pitch 90 and distance 1200.
        // The cases sit on the limits: a yaw of 3600 is taken and 3601 is not, a distance of
        // -100000 is taken and 100001 is not.
        std::optional<std::array<int32_t, 3>> view;  // yaw, pitch, distance
    };
    const Case cases[] = {
        {"45", std::array<int32_t, 3>{45, 90, 1200}},
        {"-30,60", std::array<int32_t, 3>{-30, 60, 1200}},
        {"10,20,900", std::array<int32_t, 3>{10, 20, 900}},
        {"3600,-3600,-100000", std::array<int32_t, 3>{3600, -3600, -100000}},
        {"", std::nullopt},
        {"1,2,3,4", std::nullopt},
        {"1,,2", std::nullopt},
        {"3601", std::nullopt},
        {"0,0,100001", std::nullopt},
        {"1.5", std::nullopt},
        {"a,b", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto view = view_option(c.text);
        // This has to stop the test on a mismatch, since c.view is read below whenever view holds
        // a value.
        ASSERT_EQ(view.has_value(), c.view.has_value()) << c.text;
        if (view) {
            EXPECT_EQ((std::array<int32_t, 3>{view->yaw, view->pitch, view->distance}), *c.view) << c.text;
            EXPECT_EQ(view->frame, start_view.frame);
        }
    }
}

}  // namespace
}  // namespace mode13
