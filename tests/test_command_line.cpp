// The command line as a new user meets it: --help and --version everywhere,
// --opt value and --opt=value, one line and status 2 for a command line that
// is not understood, status 1 for files that cannot be shown or written,
// and no file or folder made by a command that fails.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "assets/pcx.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using test::ToolRun;

// Drives the tool with argument lists and judges it by its exit status, its two output streams and
// what it leaves on disk. The fixture makes a temporary folder the working directory, so relative
// names such as demo and o.raw in the tests land there. For enlarged images, raw frames serve as
// the reference: frame_colours turns their indices into RGB, rows_shown finds which frame row each
// image row holds, and expect_rows_repeated checks that sequence. The last test compares a
// rendered GIF byte for byte with the one stored in docs.
ToolRun run(const std::vector<std::string>& args) { return test::run_tool_output(args); }

// Names are relative to dir and cover subfolders at any depth. A set makes two listings
// comparable, since directory iteration has no fixed order. Only names are compared, so a file
// whose contents change still gives the same set.
std::set<std::string> entries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
        names.insert(item.path().lexically_relative(dir).string());
    }
    return names;
}

// Runs in a folder of its own holding the demo character in demo/, so that
// anything a command makes by mistake shows.
class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(test::run_tool({"demo", (dir.path / "demo").string()}), 0);
        // The working directory belongs to the whole process, so it is saved here for TearDown to
        // restore. Otherwise later tests would start in this test's folder, and dir would be
        // destroyed while it was still the current one.
        before = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
    }
    void TearDown() override { std::filesystem::current_path(before); }

    test::TempDir dir;
    std::filesystem::path before;
};

TEST_F(CommandLine, EachCommandLineGivesItsStatusAndOneLineAndMakesNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;  // in the one line on stderr, or on stdout for help and version
    };
    // Ends in the newline, so a case using it pins its message to the end of the line; cases
    // without it match just a fragment.
    const std::string render_help = "; try 'mode13-tool render --help'\n";
    const Case cases[] = {
        {{"--help"}, 0, "Usage: mode13-tool [OPTIONS] SUBCOMMAND"},
        {{"-h"}, 0, "Subcommands:"},
        {{"--version"}, 0, "mode13-tool 1.0.0\n"},
        {{"render", "--help"}, 0, "--passes N REQUIRED"},
        {{"check", "-h"}, 0, "Usage: mode13-tool check [OPTIONS] [DIR]"},
        {{"dump", "--help"}, 0, "Usage: mode13-tool dump [OPTIONS] FILE"},
        {{"demo", "--help"}, 0, "Usage: mode13-tool demo [OPTIONS] DIR"},
        {{"demo", "--version"}, 0, "mode13-tool 1.0.0\n"},
        {{}, 2, "mode13-tool: A subcommand is required; try 'mode13-tool --help'\n"},
        {{"bogus"}, 2, "mode13-tool: unknown subcommand 'bogus'; try 'mode13-tool --help'\n"},
        {{"--bogus"}, 2, "mode13-tool: unknown option '--bogus'"},
        {{"render", "demo", "--passes", "3"}, 2,
         "mode13-tool render: nothing to write: give --raw FILE, --png DIR, --gif FILE, --video FILE, --rgb FILE "
         "or --palette FILE" + render_help},
        {{"render", "demo", "--raw", "o.raw"}, 2, "mode13-tool render: --passes is required" + render_help},
        {{"render", "demo", "--passes", "0", "--raw", "o.raw"},
         2,
         "mode13-tool render: --passes takes a whole number of passes, 1 or more, not '0'" + render_help},
        {{"render", "demo", "--passes", "-1", "--raw", "o.raw"}, 2, "1 or more, not '-1'" + render_help},
        {{"render", "demo", "--passes=abc", "--raw", "o.raw"}, 2, "not 'abc'" + render_help},
        {{"render", "demo", "--passes", "1", "--raw", "o.raw", "--transparent"},
         2,
         "--transparent makes --png and --gif pixels transparent; --raw frames hold palette indices only" +
             render_help},
        {{"render", "demo", "--passes", "1", "--raw", "o.raw", "--view", "90,x"},
         2,
         "--view takes YAW[,PITCH[,DISTANCE]] in whole degrees and scene units, not '90,x'" + render_help},
        {{"sheet", "demo"}, 2, "mode13-tool sheet: OUT is required"},
        {{"sheet", "demo", "-"}, 2, "the sheet goes to standard output: give --json FILE for its atlas"},
        {{"render", "demo", "--passes", "1", "--gif", "o.gif", "--fps", "51"}, 2,
         "--fps takes frames a second from 0.01 to 50 (GIF delays are hundredths of a second, and browsers slow "
         "delays under 2 down), not '51'" + render_help},
        {{"render", "demo", "--passes", "1", "--gif", "o.gif", "--fps", "0"}, 2, "not '0'" + render_help},
        {{"render", "demo", "--passes", "1", "--gif", "o.gif", "--fps", "0.001"}, 2, "not '0.001'" + render_help},
        {{"render", "demo", "--passes", "1", "--gif", "o.gif", "--fps", "0.004"}, 2, "not '0.004'" + render_help},
        {{"render", "demo", "--passes", "1", "--gif", "o.gif", "--fps", "12,5"}, 2, "not '12,5'" + render_help},
        {{"render", "demo", "--passes", "1", "--gif", "o.gif", "--fps", "12."}, 2, "not '12.'" + render_help},
        {{"render", "demo", "--passes", "1", "--raw", "-", "--gif", "-"}, 2,
         "only one of --raw, --gif, --rgb and --palette can be standard output ('-')" + render_help},
        {{"render", "demo", "--passes", "1", "--png", "p", "--scale", "9"}, 2,
         "--scale takes a whole number from 1 to 8, not '9'" + render_help},
        {{"render", "demo", "--passes", "1", "--raw", "o.raw", "--threads", "many"},
         2,
         "--threads takes a whole number of threads from 0 (chosen frame by frame) to 256, not 'many'" +
             render_help},
        {{"render", "demo", "--passes", "1", "--raw", "o.raw", "--threads=-2"}, 2, "not '-2'" + render_help},
        {{"render", "demo", "--passes", "1", "--raw", "o.raw", "--aspect"}, 2,
         "--scale and --aspect shape --png, --gif and --video frames" },
        {{"render", "demo", "--bogus", "1", "--passes", "1", "--raw", "o.raw"}, 2,
         "mode13-tool render: unknown option '--bogus'" + render_help},
        {{"render", "demo", "other", "--passes", "1", "--raw", "o.raw"},
         2,
         "mode13-tool render: unexpected argument 'other'" + render_help},
        {{"check", "demo", "other"}, 2, "mode13-tool check: unexpected argument 'other'"},
        {{"dump"}, 2, "mode13-tool dump: FILE is required; try 'mode13-tool dump --help'\n"},
        {{"demo"}, 2, "mode13-tool demo: DIR is required"},
        {{"render", "demo", "--passes", "1", "--raw", "missing/o.raw"},
         1,
         "missing/o.raw: cannot be written: No such file or directory\n"},
        {{"render", "demo", "--passes", "1", "--gif", "demo"},
         1,
         "demo: cannot be written: Is a directory\n"},
        {{"render", "nowhere", "--passes", "1", "--raw", "o.raw"},
         1,
         "nowhere: no such folder; make the three files with 'mode13-tool demo DIR'"},
        {{"dump", "demo"}, 1, "demo: cannot be opened: Is a directory\n"},
    };
    // Taken once, before the loop, so the cases share one baseline: something left behind by one
    // case also fails the cases after it for as long as it stays there.
    const auto made_before = entries(dir.path);
    for (const Case& c : cases) {
        // Serves the failure message alone. The tool gets the argument vector itself, so spaces or
        // quoting in this joined text have no effect on the run.
        std::string line;
        for (const std::string& arg : c.args) {
            line += " " + arg;
        }
        // The checks below are the same source lines for every case, so this trace is what tells
        // which command line failed.
        SCOPED_TRACE("mode13-tool" + line);
        const ToolRun result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        if (c.status == 0) {
            // Help and version text must go to stdout with stderr left empty, which is why says is
            // looked for in a different stream from the failing cases.
            EXPECT_EQ(result.err, "");
            EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        }
        // Also holds for the successful help and version cases, and for paths such as
        // missing/o.raw, where the absent folder must not be created either.
        EXPECT_EQ(entries(dir.path), made_before);
    }
}

TEST_F(CommandLine, OptionsTakeTheirValueEitherWayAndOutputsGetTheUsualPermissions) {
    // A fixed mask makes the expected mode independent of the caller's environment: a file created
    // with 0666 under mask 022 ends up as 0644.
    const mode_t old_mask = umask(022);
    // EXPECT rather than ASSERT, because a fatal failure would return before the old mask is put
    // back.
    EXPECT_EQ(run({"render", "demo", "--passes=3", "--raw=o.raw", "--gif", "o.gif", "--png=p"}).status, 0);
    umask(old_mask);
    // A raw frame is 320 x 200 = 64000 bytes, one index a pixel with no header, so three passes
    // give 192000 bytes.
    EXPECT_EQ(std::filesystem::file_size("o.raw"), 3u * 64000u);
    for (const char* name : {"o.raw", "o.gif", "p/frame-0003.png"}) {
        struct stat info {};
        ASSERT_EQ(stat(name, &info), 0) << name;
        // Masking with 0777 drops the file type bits, which st_mode also carries.
        EXPECT_EQ(info.st_mode & 0777, 0644u) << name;
    }
    EXPECT_EQ(entries(dir.path).count(".o.raw.partial"), 0u);
}

// --- frames to share: enlarged and at 4:3 ------------------------------------

// The screen row each image row shows, checked to run through all 200 rows
// in order, each repeated 3 or 4 times (720 rows from 200 at scale 3).
void expect_rows_repeated(const std::vector<int>& source_rows) {
    // 720 rows from 200 is 3.6 each on average, so with just 3 or 4 repeats, 120 rows appear four
    // times and 80 three times (480 + 240).
    ASSERT_EQ(source_rows.size(), 720u);
    int expected = 0;
    int repeats = 0;
    for (const int row : source_rows) {
        // A change of row ends a run, and the finished run is checked before the count restarts.
        // For 0,0,0,0,1 the fifth entry finds repeats at 4, moves expected to 1, and the increment
        // below counts that entry as the first of its run.
        if (row != expected) {
            ASSERT_EQ(row, expected + 1);
            ASSERT_TRUE(repeats == 3 || repeats == 4) << "row " << expected << " shown " << repeats << " times";
            expected = row;
            repeats = 0;
        }
        ++repeats;
    }
    EXPECT_EQ(expected, 199);
}

// The colours of 320 x 200 palette indices, three bytes a pixel.
std::vector<uint8_t> frame_colours(const uint8_t* frame, const std::array<uint8_t, palette_size>& dac) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < screen_size; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Widens a six-bit level to eight bits by copying its top two bits into the low end,
            // so both ends of the range are reached: 0 stays 0, 32 becomes 130 and 63 becomes 255.
            rgb.push_back(static_cast<uint8_t>((dac[3 * frame[i] + k] << 2) | (dac[3 * frame[i] + k] >> 4)));
        }
    }
    return rgb;
}

// The screen row each row of a 960 x 720 image (three bytes a pixel) shows:
// the first row from the last one found whose pixels, each three times
// across, it holds; the image must show every row of the frame.
std::vector<int> rows_shown(const std::vector<uint8_t>& image, const std::vector<uint8_t>& frame) {
    std::vector<int> rows;
    int from = 0;
    for (int y = 0; y < 720; ++y) {
        int found = -1;
        // The search starts at the last match, so a repeated row matches again and the result
        // never goes backwards. Neighbouring frame rows have to differ: if rows 10 and 11 were
        // alike, the image rows of 11 would be reported as 10 and the repeat check would count too
        // many.
        for (int r = from; r < 200 && found < 0; ++r) {
            bool same = true;
            for (int x = 0; x < 960 && same; ++x) {
                // x / 3 maps three image pixels to one frame pixel: 0 to 2 give 0, and 957 to 959
                // give 319.
                same = std::equal(&image[(y * 960 + x) * 3], &image[(y * 960 + x) * 3] + 3, &frame[(r * 320 + x / 3) * 3]);
            }
            found = same ? r : -1;
        }
        if (found < 0) {
            // ASSERT cannot be used in a function that returns a value. Stopping here leaves fewer
            // than 720 entries, which the size check in expect_rows_repeated then turns into a
            // fatal failure.
            ADD_FAILURE() << "image row " << y << " shows no row of the frame";
            break;
        }
        rows.push_back(found);
        from = found;
    }
    return rows;
}

TEST_F(CommandLine, PngAndGifAtScale3And4By3HoldTheRawFramesRowsRepeated) {
    // One run writes all three outputs, so the PNGs and the GIF are compared with raw frames of
    // the same passes. The expected size is 320 x 3 = 960 by 200 x 3 x 6/5 = 720.
    ASSERT_EQ(run({"render", "demo", "--passes", "2", "--raw", "o.raw", "--png", "p", "--gif", "o.gif", "--scale", "3",
                   "--aspect"})
                  .status,
              0);
    const std::vector<uint8_t> raw = test::read_file("o.raw");
    ASSERT_EQ(raw.size(), 2u * 64000u);
    std::optional<PcxPicture> picture;
    ASSERT_FALSE(read_pcx_picture("demo/title2.pcx", picture));
    ASSERT_TRUE(picture);
    std::array<uint8_t, palette_size> dac{};
    decode_pcx_palette(*picture, dac);

    // The PNGs, decoded by libpng.
    for (int f = 0; f < 2; ++f) {
        png_image image{};
        // libpng's simplified API needs a zeroed structure with the version set before reading
        // begins.
        image.version = PNG_IMAGE_VERSION;
        const std::string name = "p/frame-000" + std::to_string(f + 1) + ".png";
        ASSERT_TRUE(png_image_begin_read_from_file(&image, name.c_str()));
        ASSERT_EQ(image.width, 960u);
        ASSERT_EQ(image.height, 720u);
        // Set between the two read calls: the first fills in the file's own format, and this one
        // asks for three bytes a pixel. PNG_IMAGE_SIZE depends on it, giving 960 x 720 x 3 =
        // 2073600 bytes.
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        // An ASSERT inside the helper leaves just the helper, so this wrapper is needed to stop
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(expect_rows_repeated(rows_shown(rgb, frame_colours(raw.data() + f * 64000, dac))))
            << "frame " << f;
    }

    // The GIF, decoded by giflib: each frame drawn over the one before, but
    // for its transparent pixels.
    int error = 0;
    GifFileType* gif = DGifOpenFileName("o.gif", &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, 960);
    EXPECT_EQ(gif->SHeight, 720);
    ASSERT_EQ(gif->ImageCount, 2);
    // Lives outside the loop so that the second frame is drawn over the first. It holds palette
    // indices, not colours.
    std::vector<uint8_t> canvas(960 * 720, 0);
    for (int f = 0; f < 2; ++f) {
        const SavedImage& image = gif->SavedImages[f];
        const GifImageDesc& d = image.ImageDesc;
        // Must come before the drawing loop, which relies on the rectangle lying within the canvas
        // for its index.
        ASSERT_TRUE(d.Left >= 0 && d.Top >= 0 && d.Left + d.Width <= 960 && d.Top + d.Height <= 720) << "frame " << f;
        GraphicsControlBlock control{};
        // For a frame without transparency giflib sets TransparentColor to -1, which no 8-bit
        // index equals, so every pixel is drawn.
        DGifSavedExtensionToGCB(gif, f, &control);
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const uint8_t index = image.RasterBits[y * d.Width + x];
                if (index != control.TransparentColor) {
                    canvas[static_cast<size_t>((d.Top + y) * 960 + d.Left + x)] = index;
                }
            }
        }
        // A frame's own colour map takes precedence over the file's global one. The whole canvas
        // is coloured through it, including pixels kept from the earlier frame, so the maps must
        // agree on those indices.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        std::vector<uint8_t> rgb;
        for (const uint8_t index : canvas) {
            rgb.insert(rgb.end(), {map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue});
        }
        ASSERT_NO_FATAL_FAILURE(expect_rows_repeated(rows_shown(rgb, frame_colours(raw.data() + f * 64000, dac))))
            << "frame " << f;
    }
    DGifCloseFile(gif, &error);
}

// The README's turning GIF is what its command gives, and small enough to
// show on a project page.
TEST_F(CommandLine, TheReadmesTurningGifIsWhatItsCommandMakes) {
    // The fixture has changed the working directory, so docs is found from the source path given
    // at build time.
    const std::filesystem::path docs = std::filesystem::path(MODE13_SOURCE_TESTS).parent_path() / "docs";
    ASSERT_EQ(run({"render", "demo", "--passes", "180", "--keys", (docs / "turn.keys").string(), "--gif", "turn.gif",
                   "--scale", "2", "--aspect"})
                  .status,
              0);
    const auto made = test::read_file("turn.gif");
    // An exact byte comparison, so a change to the rendering, the GIF encoding or turn.keys that
    // alters the output needs docs/turn.gif made again. Comparing inside EXPECT_TRUE keeps a
    // mismatch from printing the file contents.
    EXPECT_TRUE(made == test::read_file(docs / "turn.gif")) << "docs/turn.gif is not what the README's command makes";
    // 2u << 20 is 2097152 bytes, or 2 MiB.
    EXPECT_LT(made.size(), 2u << 20);
}

}  // namespace
}  // namespace mode13
