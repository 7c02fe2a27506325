// The clip record in the mesh file: written by the importer, read back by
// check and dump, passed over by the viewer's reader and by assimp's, and
// the rate every player takes from it unless the user gives one.
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <assimp/Importer.hpp>

#include <cmath>
#include <cstring>
#include <limits>

#include "assets/chunks_3ds.h"
#include "assets/clip_info.h"
#include "assets/write_3ds.h"
#include "driver/run_rate.h"
#include "tests/import_support.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The mesh file with a chunk of the given id and data added at the end of
// its main chunk (which spans the whole file), or with length_change added
// to the chunk's own length field.
std::vector<uint8_t> with_chunk(std::vector<uint8_t> mesh, std::span<const uint8_t> data,
                                uint16_t id = chunk_clip, int64_t length_change = 0) {
    const size_t at = mesh.size();
    mesh.push_back(static_cast<uint8_t>(id & 0xFF));
    mesh.push_back(static_cast<uint8_t>(id >> 8));
    mesh.resize(mesh.size() + 4);
    put_u32(mesh, at + 2, static_cast<uint32_t>(static_cast<int64_t>(6 + data.size()) + length_change));
    mesh.insert(mesh.end(), data.begin(), data.end());
    put_u32(mesh, 2, static_cast<uint32_t>(mesh.size()));
    return mesh;
}

std::vector<uint8_t> record_data(double rate, double start, double end, const std::string& name) {
    return clip_chunk_data(ClipInfo{rate, name, start, end});
}

// A folder with the demo character, its mesh file given the record.
struct DemoFolder {
    test::TempDir dir;
    std::vector<uint8_t> plain_mesh;
    explicit DemoFolder(std::optional<std::vector<uint8_t>> record) {
        EXPECT_EQ(test::run_tool({"demo", dir.path.string()}), 0);
        plain_mesh = test::read_file(dir.path / "zembrolt.3ds");
        if (record) {
            test::write_file(dir.path / "zembrolt.3ds", with_chunk(plain_mesh, *record));
        }
    }
};

TEST(ClipRecord, WrittenAndReadBackWithItsRateNameAndSpan) {
    const std::vector<MeshPart> parts(
        1,
        MeshPart{"body", -1, {}, std::nullopt, {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {}, {{0, 1, 2}}, {0}});
    const ClipInfo clip{14.5, "walk", 0.25, 2.25};
    const std::vector<uint8_t> with = write_3ds(parts, clip);
    const std::vector<uint8_t> without = write_3ds(parts);
    const auto read = read_clip_info(with);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rate, 14.5);
    EXPECT_EQ(read->name, "walk");
    EXPECT_EQ(read->start_seconds, 0.25);
    EXPECT_EQ(read->end_seconds, 2.25);
    EXPECT_FALSE(read_clip_info(without));
    EXPECT_TRUE(read_clip_record(without).warning.empty());
    // The record is the only difference: the rest of the file is the same.
    EXPECT_TRUE(std::equal(without.begin() + 6, without.end(), with.begin() + 6));

    // A name longer than the record holds is cut, and reads back cut.
    const auto long_name = read_clip_info(write_3ds(parts, ClipInfo{2, std::string(400, 'x'), 0, 1}));
    ASSERT_TRUE(long_name);
    EXPECT_EQ(long_name->name, std::string(clip_name_limit, 'x'));
}

TEST(ClipRecord, BadRecordsArePassedOverWithAWarningFromCheck) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<uint8_t> unterminated = record_data(10, 0, 1, "walk");
    unterminated.pop_back();
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int64_t length_change;
        const char* warning;
    };
    const Case cases[] = {
        {"empty", {}, 0, "too short"},
        {"cut short", std::vector<uint8_t>(20, 0), 0, "too short"},
        {"rate zero", record_data(0, 0, 1, "a"), 0, "rate of 0 frames"},
        {"rate not a number", record_data(nan, 0, 1, "a"), 0, "rate of nan"},
        {"rate infinite", record_data(inf, 0, 1, "a"), 0, "rate of inf"},
        {"rate too low", record_data(0.005, 0, 1, "a"), 0, "outside 0.01 to 1000"},
        {"rate too high", record_data(1000.5, 0, 1, "a"), 0, "outside 0.01 to 1000"},
        {"rate negative", record_data(-14.5, 0, 1, "a"), 0, "outside 0.01 to 1000"},
        {"span reversed", record_data(10, 2, 1, "a"), 0, "span from 2 s to 1 s"},
        {"span not finite", record_data(10, 0, inf, "a"), 0, "span from 0 s to inf s"},
        {"name unterminated", unterminated, 0, "without its zero byte"},
        {"runs past the end", record_data(10, 0, 1, "a"), 100, "runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoFolder folder(std::nullopt);
        const std::vector<uint8_t> mesh = with_chunk(folder.plain_mesh, c.data, chunk_clip, c.length_change);
        const ClipRecord record = read_clip_record(mesh);
        EXPECT_FALSE(record.clip);
        EXPECT_NE(record.warning.find(c.warning), std::string::npos) << record.warning;
        EXPECT_EQ(record.offset, folder.plain_mesh.size());
        // dump says the same where it lists the record.
        test::write_file(folder.dir.path / "zembrolt.3ds", mesh);
        const test::ToolRun dump =
            test::run_tool_output({"dump", (folder.dir.path / "zembrolt.3ds").string()});
        EXPECT_EQ(dump.status, 0) << dump.err;
        EXPECT_NE(
            dump.out.find("byte " + std::to_string(folder.plain_mesh.size()) + ": " + record.warning + "\n"),
            std::string::npos)
            << dump.out;
        // check warns, and still takes the character.
        std::string err;
        EXPECT_EQ(test::run_tool({"check", folder.dir.path.string()}, &err), 0) << err;
        EXPECT_NE(err.find("warning: " + (folder.dir.path / "zembrolt.3ds").string() + ": byte " +
                           std::to_string(folder.plain_mesh.size()) + ": clip record"),
                  std::string::npos)
            << err;
    }
}

// Frames of the same files with and without the record are the same
// bytes, and assimp's reader sees the same meshes in both.
TEST(ClipRecord, ReadersPassOverIt) {
    DemoFolder plain(std::nullopt);
    DemoFolder recorded(record_data(14.5, 0, 2, "walk"));
    const fs::path raw_plain = plain.dir.path / "frames.raw";
    const fs::path raw_recorded = recorded.dir.path / "frames.raw";
    ASSERT_EQ(
        test::run_tool({"render", plain.dir.path.string(), "--passes", "40", "--raw", raw_plain.string()}),
        0);
    ASSERT_EQ(test::run_tool(
                  {"render", recorded.dir.path.string(), "--passes", "40", "--raw", raw_recorded.string()}),
              0);
    const auto frames = test::read_file(raw_plain);
    ASSERT_EQ(frames.size(), 40u * 64000u);
    EXPECT_TRUE(frames == test::read_file(raw_recorded));

    const auto faces_by_mesh = [](const std::vector<uint8_t>& bytes) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "3ds");
        std::vector<unsigned> faces;
        EXPECT_TRUE(scene) << importer.GetErrorString();
        for (unsigned i = 0; scene && i < scene->mNumMeshes; ++i) {
            faces.push_back(scene->mMeshes[i]->mNumFaces);
        }
        return faces;
    };
    const auto plain_faces = faces_by_mesh(plain.plain_mesh);
    EXPECT_FALSE(plain_faces.empty());
    EXPECT_EQ(faces_by_mesh(test::read_file(recorded.dir.path / "zembrolt.3ds")), plain_faces);
}

TEST(ClipRecord, CheckAndDumpShowIt) {
    DemoFolder folder(record_data(14.5, 0.5, 2.5, "walk"));
    const fs::path mesh = folder.dir.path / "zembrolt.3ds";
    const test::ToolRun check = test::run_tool_output({"check", folder.dir.path.string()});
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(
        check.out.find(mesh.string() + ": clip 'walk': 14.5 frames a second, 0.5 s to 2.5 s of the clip"),
        std::string::npos)
        << check.out;
    const test::ToolRun dump = test::run_tool_output({"dump", mesh.string()});
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("6D13          35  skipped  clip record\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("clip record at byte " + std::to_string(folder.plain_mesh.size()) +
                            ": 'walk': 14.5 frames a second"),
              std::string::npos)
        << dump.out;
}

TEST(RunRate, TheUsersRateElseTheClipsElseTheMachinesOwn) {
    const ClipInfo clip{8.79, "dance", 0, 3.3};
    struct Case {
        std::optional<double> user;
        std::optional<ClipInfo> clip;
        double output, window;  // the window's refresh is 60
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 30.0, 60.0},
        {std::nullopt, clip, 8.79, 8.79},
        {0.5, clip, 0.5, 0.5},
        {120.0, std::nullopt, 120.0, 120.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_rate(c.user, c.clip), c.output);
        EXPECT_EQ(window_rate(c.user, c.clip, 60.0), c.window);
    }
    EXPECT_EQ(rate_in_hundredths(8.787878), 879);
    EXPECT_EQ(rate_in_hundredths(0.001), 1);
}

// A sprite sheet's cells last as the clip's frames do unless --fps is
// given: a 2 s clip's 29 frames are 69 ms each.
TEST(ClipRecord, SheetDurationsAreTheClipsUnlessFpsIsGiven) {
    DemoFolder folder(record_data(14.5, 0, 2, "walk"));
    struct Case {
        std::vector<std::string> fps;
        int duration;
    };
    const Case cases[] = {{{}, 69}, {{"--fps", "29"}, 34}};
    for (const Case& c : cases) {
        const std::filesystem::path out = folder.dir.path / "sheet.png";
        std::vector<std::string> args = {"sheet", folder.dir.path.string(), out.string(), "--directions", "1"};
        args.insert(args.end(), c.fps.begin(), c.fps.end());
        ASSERT_EQ(test::run_tool(args), 0);
        const auto atlas = nlohmann::json::parse(test::read_text(folder.dir.path / "sheet.json"));
        ASSERT_EQ(atlas["frames"].size(), 29u);
        for (const auto& frame : atlas["frames"]) {
            EXPECT_EQ(frame["duration"], c.duration);
        }
    }
}

// render --gif plays the file's rate unless --fps is given: frames 1 to 29
// of a 2 s clip last 2 s.
TEST(ClipRecord, RenderGifPlaysTheClipsRateUnlessFpsIsGiven) {
    DemoFolder folder(record_data(14.5, 0, 2, "walk"));
    struct Case {
        std::vector<std::string> fps;
        std::vector<int> delays;  // the first few
        long total;
    };
    const Case cases[] = {
        {{}, {6, 7, 7, 7}, 200},
        {{"--fps", "0.5"}, {200, 200, 200, 200}, 29 * 200},
        {{"--fps", "0.01"}, {10000, 10000, 10000, 10000}, 29 * 10000},
        // The rate import gives, to the hundredth the GIF can hold, as F11 rounds it.
        {{"--fps", "0.945"}, {105, 105, 105, 106}, 29 * 10000 / 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps.empty() ? "the file's rate" : c.fps[1]);
        const fs::path gif = folder.dir.path / "loop.gif";
        std::vector<std::string> args{"render",    folder.dir.path.string(), "--passes", "29", "--gif",
                                      gif.string()};
        args.insert(args.end(), c.fps.begin(), c.fps.end());
        ASSERT_EQ(test::run_tool(args), 0);
        const std::vector<int> delays = test::gif_delays(gif);
        ASSERT_EQ(delays.size(), 29u);
        EXPECT_EQ(std::vector<int>(delays.begin(), delays.begin() + 4), c.delays);
        long total = 0;
        for (const int delay : delays) {
            total += delay;
        }
        EXPECT_EQ(total, c.total);
    }
}

// F11 of a key script writes its loop at the clip's rate too, unless
// --fps is given; a clip faster than GIFs play gives their fastest.
TEST(ClipRecord, TheLoopOfF11PlaysAtTheClipsRate) {
    struct Case {
        double rate;
        std::vector<std::string> fps;
        std::string said;
    };
    const Case cases[] = {
        {14.5, {}, "loop of 29 frames at 14.5 fps, 640 x 480"},
        {14.5, {"--fps", "0.5"}, "loop of 29 frames at 0.5 fps, 640 x 480"},
        {120, {}, "loop of 29 frames at 50 fps, 640 x 480"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        DemoFolder folder(record_data(c.rate, 0, 2, "walk"));
        test::write_text(folder.dir.path / "keys.txt", "3: 57 d7\n");
        std::vector<std::string> args{"render",   folder.dir.path.string(),
                                      "--passes", "5",
                                      "--raw",    (folder.dir.path / "frames.raw").string(),
                                      "--keys",   (folder.dir.path / "keys.txt").string(),
                                      "--shots",  folder.dir.path.string()};
        args.insert(args.end(), c.fps.begin(), c.fps.end());
        std::string err;
        ASSERT_EQ(test::run_tool(args, &err), 0) << err;
        EXPECT_EQ(err, (folder.dir.path / "mode13-0001.gif").string() + ": " + c.said + "\n");
    }
}

// The importer writes the clip's rate and span into the mesh file.
TEST(ClipRecord, ImportWritesTheClipsRate) {
    const fs::path model = test::assimp_models() / "X" / "BCN_Epileptic.X";
    if (!fs::exists(model)) {
        GTEST_SKIP() << model << " is not installed";
    }
    test::TempDir dir;
    const test::ImportRun run = test::import({model.string(), dir.path.string(), "--time", "1:2.5"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto clip = read_clip_info(test::read_file(dir.path / "zembrolt.3ds"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->name, "Epileptisch");
    // The clip does not end where it begins, so the 29 frames play the
    // span forward and back: 14.5 frames cover 1.5 s.
    EXPECT_NE(run.output.find("29 frames cover 1.50 s forward and back: 9.67 frames a second"),
              std::string::npos)
        << run.output;
    EXPECT_NEAR(clip->rate, 14.5 / 1.5, 1e-9);
    EXPECT_NEAR(clip->start_seconds, 1.0, 1e-9);
    EXPECT_NEAR(clip->end_seconds, 2.5, 1e-9);
}

}  // namespace
}  // namespace mode13
