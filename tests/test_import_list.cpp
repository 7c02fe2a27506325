// What import says before and while it makes a character: --list names
// every clip, mesh and image of a model without writing anything; the
// import line counts the clips; and a clip whose frames stand still, a
// character too small to see and the images the picture cannot show each
// get a line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "import/worker_protocol.h"
#include "tests/import_support.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// A hand-made model in assimp's JSON form: a tetrahedron on node 'arm'
// under 'figure', a material naming skin.png, and three clips: 'wave'
// turns the arm over its whole 2 s (24 ticks a second), 'rest' moves it
// in its first second of ten (no ticks a second given: assimp's 25), and
// 'still' holds it where it is.
std::string two_clip_model() {
    const std::string identity = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]";
    return R"({"__metadata__":{"format":"assimp2json","version":100},
"rootnode":{"name":"figure","transformation":)" +
           identity + R"(,"children":[{"name":"arm","transformation":)" + identity + R"(,"meshes":[0]}]},
"materials":[{"properties":[{"key":"?mat.name","semantic":0,"index":0,"type":3,"value":"cloth"},
  {"key":"$tex.file","semantic":1,"index":0,"type":3,"value":"skin.png"}]}],
"meshes":[{"name":"tetra","materialindex":0,
  "vertices":[0,0,0, 100,0,0, 0,100,0, 0,0,100],
  "faces":[[0,2,1],[0,1,3],[0,3,2],[1,2,3]]}],
"animations":[
 {"name":"wave","tickspersecond":24,"duration":48,"channels":[{"name":"arm",
   "rotationkeys":[[0,[1,0,0,0]],[24,[0.7071,0,0.7071,0]],[48,[0,0,1,0]]]}]},
 {"name":"rest","duration":250,"channels":[{"name":"arm",
   "positionkeys":[[0,[0,0,0]],[25,[0,80,0]]]}]},
 {"name":"still","tickspersecond":10,"duration":20,"channels":[{"name":"arm",
   "positionkeys":[[0,[0,0,0]],[20,[0,0,0]]]}]}]})";
}

struct TwoClipModel : testing::Test {
    test::TempDir dir;
    fs::path model = dir.path / "figure.json";
    void SetUp() override { test::write_text(model, two_clip_model()); }
};

TEST_F(TwoClipModel, ListNamesEveryClipMeshAndImageAndWritesNothing) {
    const fs::path out = dir.path / "out";
    for (const bool with_dir : {false, true}) {
        std::vector<std::string> args{"import", model.string(), "--list"};
        if (with_dir) {
            args.insert(args.begin() + 2, out.string());
        }
        const test::ToolRun run = test::run_tool_output(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string m = model.string() + ": ";
        EXPECT_EQ(
            run.out,
            m +
                "3 clips:\n"
                "  clip 0 'wave': 2.00 s at 24 ticks a second, keys from 0.00 s to 2.00 s, 1 channel\n"
                "  clip 1 'rest': 10.00 s at 25 ticks a second (the file gives none; assimp's 25 are "
                "taken), keys from 0.00 s to 1.00 s, 1 channel\n"
                "  clip 2 'still': 2.00 s at 10 ticks a second, keys from 0.00 s to 2.00 s, 1 channel\n" +
                m +
                "1 mesh:\n"
                "  mesh 0 'tetra': 4 faces, 0 bones\n" +
                m + "per-vertex animation: not carried by assimp's JSON form\n" + m +
                "images named:\n"
                "  'skin.png'\n"
                "  (the viewer's picture cannot show them; --skin IMAGE puts one on every face)\n");
        EXPECT_FALSE(fs::exists(out));
    }
    // Without --list the folder is needed.
    std::string err;
    EXPECT_EQ(test::run_tool({"import", model.string()}, &err), 2);
    EXPECT_NE(err.find("DIR is required (or --list, which writes nothing)"), std::string::npos) << err;
}

TEST(ImportList, AMultiClipTestModelListsEachClipWithTheSpanItsKeysCover) {
    const fs::path model = test::assimp_models() / "MDL" / "MDL (HL1)" / "man.mdl";
    if (!fs::exists(model)) {
        GTEST_SKIP() << model << " is not installed";
    }
    const test::ToolRun run = test::run_tool_output({"import", model.string(), "--list"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(model.string() + ": 6 clips:\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(
                  "  clip 1 'walk': 26.00 s at 30 ticks a second, keys from 0.00 s to 0.83 s, 8 channels\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(model.string() + ": 5 meshes:\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  'UpperBody_Yellow.bmp'\n"), std::string::npos) << run.out;
}

// The lines import adds, each for the fault it tells of, and the import
// line that counts the model's clips.
TEST_F(TwoClipModel, ImportSaysWhatWouldSurprise) {
    struct Case {
        std::vector<std::string> options;
        std::string err;  // a line on stderr after the model's name
        std::string out;  // a part of the lines on stdout
    };
    const Case cases[] = {
        {{},
         "it names 1 image for its surfaces: 'skin.png'; every face shows the same triangle of one picture, "
         "so "
         "none is shown (--skin IMAGE puts one there)",
         "clip 0 'wave' of its 3 (--list names them)"},
        {{"--animation", "rest"},
         "clip 1 'rest': its later frames stand still: its keys end at 1.00 s, 9.00 s before its end at "
         "10.00 s; "
         "--time 0:1 takes the part that moves",
         "clip 1 'rest' of its 3"},
        {{"--animation", "still"},
         "clip 2 'still': its 29 frames are all alike: nothing in it moves",
         "clip 2"},
        {{"--animation", "rest", "--time", "2:10"},
         "the part 2:10 of clip 1 'rest': its 29 frames are all alike: its keys end at 1.00 s, before it "
         "begins",
         "clip 1"},
        {{"--height", "1"},
         "frame 1 draws 0 pixels from the start view: the parts are too small for the view; --height makes "
         "the "
         "figure larger, --faces 0 keeps every face",
         "1 units tall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0] + " " + c.options[1]);
        const fs::path out = dir.path / "out";
        std::vector<std::string> args{model.string(), out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::ImportRun run = test::import(args);
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.errors.find(model.string() + ": " + c.err + "\n"), std::string::npos) << run.errors;
        EXPECT_NE(run.output.find(c.out), std::string::npos) << run.output;
    }
    // A clip that moves all through says nothing of standing still.
    const test::ImportRun wave = test::import({model.string(), (dir.path / "wave").string()});
    EXPECT_EQ(wave.errors.find("stand still"), std::string::npos) << wave.errors;
    EXPECT_EQ(wave.errors.find("alike"), std::string::npos) << wave.errors;
}

// Two specks a figure's height apart: a character of the usual size whose
// faces are each below a pixel.
std::string dust_model() {
    return R"({"__metadata__":{"format":"assimp2json","version":100},
"rootnode":{"name":"dust","meshes":[0]},
"meshes":[{"name":"specks","vertices":[0,0,0, 0.4,0,0, 0,0.4,0, 0,900,0, 0.4,900,0, 0,900.4,0],
  "faces":[[0,1,2],[3,4,5]]}]})";
}

// check warns of a character of the usual size that draws (almost)
// nothing where the viewer starts, and keeps still about one that shows;
// the import says the same.
TEST_F(TwoClipModel, CheckWarnsOfACharacterTooSmallToSee) {
    const fs::path dust = dir.path / "dust.json";
    test::write_text(dust, dust_model());
    for (const fs::path& source : {dust, model}) {
        SCOPED_TRACE(source.filename().string());
        const fs::path out = dir.path / source.stem();
        const test::ImportRun run = test::import({source.string(), out.string()});
        ASSERT_EQ(run.status, 0) << run.errors;
        std::string err;
        EXPECT_EQ(test::run_tool({"check", out.string()}, &err), 0) << err;
        const bool warned =
            err.find("warning: " + (out / "zembrolt.3ds").string() + ": frame 1 draws ") != std::string::npos;
        EXPECT_EQ(warned, source == dust) << err;
        EXPECT_EQ(run.errors.find(": frame 1 draws ") != std::string::npos, source == dust) << run.errors;
    }
}

// The model reader hands the listing and the count of clips over whole; a
// listing beyond what a reply holds ends in a line that counts the rest.
TEST(ImportList, TheReaderHandsTheListingOver) {
    for (const size_t lines : {size_t{3}, import::most_listing_lines, import::most_listing_lines + 6}) {
        SCOPED_TRACE(lines);
        import::WorkerReply reply;
        reply.character.model_clips = 6;
        for (size_t i = 0; i < lines; ++i) {
            reply.character.listing.push_back("  mesh " + std::to_string(i));
        }
        import::WorkerReply back;
        ASSERT_EQ(import::decode_reply(import::encode_reply(reply), back), std::nullopt);
        EXPECT_EQ(back.character.model_clips, 6u);
        if (lines <= import::most_listing_lines) {
            EXPECT_EQ(back.character.listing, reply.character.listing);
        } else {
            ASSERT_EQ(back.character.listing.size(), import::most_listing_lines);
            EXPECT_EQ(back.character.listing[import::most_listing_lines - 2],
                      reply.character.listing[import::most_listing_lines - 2]);
            EXPECT_EQ(back.character.listing.back(), "(and 7 more lines)");
        }
    }
}

}  // namespace
}  // namespace mode13
