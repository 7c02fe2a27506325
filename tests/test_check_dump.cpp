#include <gtest/gtest.h>

#include <cstdio>

#include "driver/viewer.h"
#include "tests/fixture_3ds.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using namespace test;

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun run(const std::vector<std::string>& args) {
    ToolRun result;
    testing::internal::CaptureStdout();
    result.status = run_tool(args, &result.err);
    std::fflush(stdout);
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

// A character the viewer shows: a triangle "body" with frames 0 to 29, and
// a camera, which stays last in the list without vertices.
void write_character(const std::filesystem::path& dir) {
    write_file(dir / "zembrolt.3ds",
               main_chunk(mesh_data(cat({triangle_object("body"), named_object("Camera01", chunk(0x4700, Bytes(32, 0)))}))));
    write_text(dir / "zembrolt.vue", script_for({"body"}, 29));
    const auto picture = test_picture();
    write_file(dir / "title2.pcx", make_pcx(319, 199, encode_pcx_rows(picture, 320, 200), test_palette()));
}

TEST(CheckCommand, SaysWhatTheViewerWillShow) {
    TempDir dir;
    write_character(dir.path);
    const auto result = run({"check", dir.path.string()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string d = dir.path.string();
    EXPECT_EQ(result.out, d + "/zembrolt.3ds: 2 objects\n"
                              "    0  'body'                             vertices     3  faces     1  frames filled 30\n"
                              "    1  'Camera01'                         vertices     0  faces     0  frames filled  0"
                              "  (no faces: draws nothing)\n" +
                              d + "/title2.pcx: 320 x 200\n");
    ASSERT_NE(character_scene, nullptr);
    EXPECT_EQ(std::string(character_scene->name), "body");
}

TEST(CheckCommand, WithoutTheMeshFileThePictureIsShownAlone) {
    TempDir dir;
    write_character(dir.path);
    std::filesystem::remove(dir.path / "zembrolt.3ds");
    write_text(dir.path / "zembrolt.vue", "transform \"body\"");  // not read for an empty scene
    const auto result = run({"check", dir.path.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, dir.path.string() + "/zembrolt.3ds: 0 objects\n"
                                              "  (no mesh: each frame shows the picture alone)\n" +
                              dir.path.string() + "/title2.pcx: 320 x 200\n");
}

TEST(CheckCommand, RefusesWithOneLineAndStatusOne) {
    struct Case {
        const char* what;
        const char* file;
        Bytes bytes;  // written over the good file; empty means the file is removed
        std::string line;
    };
    const Case cases[] = {
        {"script missing", "zembrolt.vue", {},
         "zembrolt.vue: cannot be opened: No such file or directory"},
        {"script one frame short", "zembrolt.vue", bytes_of(script_for({"body"}, 28)),
         "zembrolt.vue: object 'body' has no transform in frame 29; every object with faces needs one in each "
         "of frames 1 to 29"},
        {"script fault", "zembrolt.vue", bytes_of("frame 0\ntransform \"body\" 1 2 x"),
         "zembrolt.vue: line 2: number 3 of the transform of 'body' does not scan"},
        {"mesh fault", "zembrolt.3ds", cat({triangle_object("body"), chunk_with_length(0xB000, 2)}),
         "zembrolt.3ds: byte 77: chunk length 2 is below the 6 bytes of its header"},
        {"picture missing", "title2.pcx", {}, "title2.pcx: cannot be opened: No such file or directory"},
        {"picture of another size", "title2.pcx", make_pcx(99, 99, Bytes(100, 0), test_palette()),
         "title2.pcx: byte 8: picture is 100 x 100, must be 320 x 200"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_character(dir.path);
        if (c.bytes.empty()) {
            std::filesystem::remove(dir.path / c.file);
        } else {
            write_file(dir.path / c.file, c.bytes);
        }
        const auto result = run({"check", dir.path.string()});
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err, dir.path.string() + "/" + c.line + "\n") << c.what;
        if (std::string_view(c.file) != "title2.pcx") {
            EXPECT_EQ(character_scene, nullptr) << c.what << ": a refused character is not kept";
        }
    }
    EXPECT_EQ(run({"check", "a", "b"}).status, 2);
}

// Hostile and broken files of every kind, each written over the good
// character's file: one line naming the file, the place and the fault, and
// status 1. In the sanitizer build each also runs under ASan and UBSan.
TEST(CheckCommand, RefusesHostileFilesWithOneLine) {
    const std::string script = script_for({"body"}, 29);
    const std::string last_transform = "transform \"body\" 1 0 0 0 1 0 0 0 1 29 0 0\n";
    ASSERT_EQ(script.substr(script.size() - last_transform.size()), last_transform);
    const std::string cut_script = script.substr(0, script.size() - 5);  // "... 1 29 0": line 61
    const std::string one_transform = "transform \"body\" 1 0 0 0 1 0 0 0 1 0 0 0\n";

    Bytes count_beyond_the_file = named_object("body");
    put_u16(count_beyond_the_file, 0x4110);
    put_u32(count_beyond_the_file, 6 + 2 + 12 * 32767);
    put_u16(count_beyond_the_file, 32767);  // the largest count, with one vertex behind it
    count_beyond_the_file.resize(count_beyond_the_file.size() + 12, 0);
    Bytes cut_mesh = triangle_object("body");
    cut_mesh.resize(cut_mesh.size() - 4);  // half of the one face

    const auto pal = test_palette();
    const Bytes long_picture = make_pcx(319, 199, Bytes(2000, 1), pal);
    const Bytes cut_picture(long_picture.begin(), long_picture.end() - 400);
    Bytes three_planes = make_pcx(319, 199, Bytes(10, 1), pal);
    three_planes[65] = 3;
    Bytes png_named_pcx = make_pcx(319, 199, Bytes(10, 1), pal);
    png_named_pcx[0] = 0x89;

    const std::string frames_1_to_29 = "; every object with faces needs one in each of frames 1 to 29";
    struct Case {
        const char* what;
        const char* file;
        Bytes bytes;  // the whole file, empty ones included
        std::string line;
    };
    const Case cases[] = {
        // The mesh: "body" as a named object is 11 bytes, its lists follow
        // the 6 bytes of the triangle mesh header.
        {"mesh cut short", "zembrolt.3ds", cut_mesh,
         "zembrolt.3ds: byte 61: face list of 1 entries needs 8 bytes, the file has 4 left"},
        {"zero chunk length", "zembrolt.3ds", cat({triangle_object("body"), chunk_with_length(0x0002, 0)}),
         "zembrolt.3ds: byte 77: chunk length 0 is below the 6 bytes of its header"},
        {"chunk length 5", "zembrolt.3ds", cat({chunk_with_length(0xAFFF, 5), triangle_object("body")}),
         "zembrolt.3ds: byte 0: chunk length 5 is below the 6 bytes of its header"},
        {"vertex count 65535", "zembrolt.3ds", cat({named_object("body"), chunk_with_length(0x4110, 8, {0xFF, 0xFF})}),
         "zembrolt.3ds: byte 11: vertex list count 65535 is above 32767"},
        {"face count 65535", "zembrolt.3ds",
         cat({named_object("body"), vertex_list({{0, 0, 0}}), chunk_with_length(0x4120, 8, {0xFF, 0xFF})}),
         "zembrolt.3ds: byte 31: face list count 65535 is above 32767"},
        {"count beyond the file", "zembrolt.3ds", count_beyond_the_file,
         "zembrolt.3ds: byte 11: vertex list of 32767 entries needs 393204 bytes, the file has 12 left"},
        {"40-byte name", "zembrolt.3ds", triangle_object(std::string(40, 'n')),
         "zembrolt.3ds: byte 0: object name is longer than 31 characters"},
        {"name without its zero byte", "zembrolt.3ds", chunk_with_length(0x4000, 20, bytes_of("body")),
         "zembrolt.3ds: byte 0: object name runs to the end of the file without its zero byte"},
        // The script.
        {"script cut short", "zembrolt.vue", bytes_of(cut_script),
         "zembrolt.vue: line 61: the file ends inside the transform of 'body'"},
        {"empty script", "zembrolt.vue", {}, "zembrolt.vue: object 'body' has no transform in frame 1" + frames_1_to_29},
        {"40-character name", "zembrolt.vue", bytes_of("frame 0\ntransform \"" + std::string(40, 'n') + "\" 1 0 0"),
         "zembrolt.vue: line 2: object name longer than 31 characters"},
        // The end of the file inside a quoted name ends the reading; what
        // is missing then is the frame the name stood in.
        {"unterminated quote", "zembrolt.vue",
         bytes_of(script_for({"body"}, 28) + "frame 29\ntransform \"body 1 0 0 0 1 0 0 0 1 29 0 0\n"),
         "zembrolt.vue: object 'body' has no transform in frame 29" + frames_1_to_29},
        {"transform before any frame", "zembrolt.vue", bytes_of(one_transform + script),
         "zembrolt.vue: line 1: transform before the first frame"},
        {"first transform after frame 0", "zembrolt.vue", bytes_of("frame 0\nframe 1\n" + one_transform),
         "zembrolt.vue: line 3: object 'body' has its first transform in frame 1, not in frame 0"},
        {"non-numeric field", "zembrolt.vue", bytes_of("frame 0\ntransform \"body\" 1 0 0 0 1 0 0 0 1 0 0 zero"),
         "zembrolt.vue: line 2: number 12 of the transform of 'body' does not scan"},
        {"word of 64 characters", "zembrolt.vue", bytes_of("frame 0\n\n" + std::string(64, 'w')),
         "zembrolt.vue: line 3: word longer than 63 characters"},
        // The picture.
        {"empty picture", "title2.pcx", {},
         "title2.pcx: file is 0 bytes, shorter than the 896 of a header and a palette"},
        {"picture cut short", "title2.pcx", cut_picture,
         "title2.pcx: byte 1728: no 256-colour palette at the end (byte 1 where the mark 12 stands before the "
         "last 768 bytes); is the file cut short?"},
        {"3 planes", "title2.pcx", three_planes, "title2.pcx: byte 65: 3 colour planes, must be 1 (a 256-colour picture)"},
        {"not a PCX", "title2.pcx", png_named_pcx, "title2.pcx: byte 0: first byte is 137, not 10: not a PCX picture"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_character(dir.path);
        write_file(dir.path / c.file, c.bytes);
        const auto result = run({"check", dir.path.string()});
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err, dir.path.string() + "/" + c.line + "\n") << c.what;
    }

    // An empty mesh file, like a missing one, is a scene of nothing: the
    // picture alone is shown.
    TempDir dir;
    write_character(dir.path);
    write_file(dir.path / "zembrolt.3ds", Bytes{});
    const auto empty_mesh = run({"check", dir.path.string()});
    EXPECT_EQ(empty_mesh.status, 0) << empty_mesh.err;
    EXPECT_EQ(empty_mesh.out.substr(0, empty_mesh.out.find('\n')), dir.path.string() + "/zembrolt.3ds: 0 objects");
}

TEST(DumpCommand, ListsEachChunkAsTheWalkMeetsIt) {
    TempDir dir;
    const auto file = dir.path / "m.3ds";
    write_file(file, main_chunk(cat({
                         chunk(0x0002, {3, 0, 0, 0}),
                         mesh_data(cat({named_object("Camera01", chunk(0x4700, Bytes(4, 0))),
                                        named_object("box", triangle_mesh(cat({
                                                                vertex_list({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                                                local_axes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}),
                                                                face_list({{0, 1, 2, 0}}, chunk(0x4150, {0, 0, 0, 0})),
                                                            })))})),
                         chunk_with_length(0xB000, 500),
                     })));
    const auto result = run({"dump", file.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, file.string() + ": 193 bytes\n"
                                          "    offset  id        length  action\n"
                                          "         0  4D4D         193  entered  main\n"
                                          "         6  0002          10  skipped\n"
                                          "        16  3D3D         171  entered  mesh data\n"
                                          "        22  4000          25  handled  named object: object 0 'Camera01'\n"
                                          "        37  4700          10  skipped\n"
                                          "        47  4000         140  handled  named object: object 0 'box' "
                                          "(takes over the record of one without vertices)\n"
                                          "        57  4100         130  entered  triangle mesh\n"
                                          "        63  4110          44  handled  vertex list of object 0 'box': count 3\n"
                                          "       107  4160          54  handled  local axes of object 0 'box'\n"
                                          "       161  4120          26  handled  face list of object 0 'box': count 1\n"
                                          "       177  4150          10  skipped\n"
                                          "       187  B000         500  skipped  runs past the end of the file: "
                                          "the walk ends\n"
                                          "1 object\n"
                                          "    0  'box'                              vertices     3  faces     1  local axes yes\n");
}

TEST(DumpCommand, ShowsTheWalkUpToTheFaultThenTheRefusal) {
    TempDir dir;
    const auto file = dir.path / "m.3ds";
    write_file(file, cat({triangle_object("a"), chunk_with_length(0x0002, 0), triangle_object("b")}));
    const auto result = run({"dump", file.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, file.string() + ": 154 bytes\n"
                                          "    offset  id        length  action\n"
                                          "         0  4000          74  handled  named object: object 0 'a'\n"
                                          "         8  4100          66  entered  triangle mesh\n"
                                          "        14  4110          44  handled  vertex list of object 0 'a': count 3\n"
                                          "        58  4120          16  handled  face list of object 0 'a': count 1\n"
                                          "        74  0002           0  skipped\n"
                                          "before the fault, 1 object\n"
                                          "    0  'a'                                vertices     3  faces     1  local axes no\n");
    EXPECT_EQ(result.err, file.string() + ": byte 74: chunk length 0 is below the 6 bytes of its header\n");

    const auto missing = run({"dump", (dir.path / "none.3ds").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, (dir.path / "none.3ds").string() + ": cannot be opened: No such file or directory\n");
    EXPECT_EQ(run({"dump"}).status, 2);
}

}  // namespace
}  // namespace mode13
