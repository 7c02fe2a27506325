#include <gtest/gtest.h>

#include <cstdio>

#include "driver/viewer.h"
#include "tests/fixture_3ds.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using namespace test;

using test::ToolRun;

ToolRun run(const std::vector<std::string>& args) { return test::run_tool_output(args); }

// A triangle "body" of the given size with frames 0 to 29, and a camera,
// which stays last in the list without vertices. At 900 units the body
// fills most of the screen's height in the start view.
Bytes mesh_with_body(float size, const Bytes& axes = {}, const Bytes& after = {}) {
    const Bytes body = named_object(
        "body", triangle_mesh(cat({vertex_list({{0, 0, 0}, {size, 0, 0}, {0, 0, size}}), axes, face_list({{0, 1, 2, 0}})})));
    return cat({main_chunk(mesh_data(cat({body, named_object("Camera01", chunk(0x4700, Bytes(32, 0)))}))), after});
}

void write_character(const std::filesystem::path& dir) {
    write_file(dir / "zembrolt.3ds", mesh_with_body(900));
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
                              d + "/title2.pcx: 320 x 200\n"
                                  "the viewer will show 1 face of 2 objects, frames 1 to 29 over and over, over the "
                                  "picture\n");
    ASSERT_NE(character_scene, nullptr);
    EXPECT_EQ(std::string(character_scene->name), "body");
}

// The viewer shows the picture alone, and the user sees none of the
// character they meant: check says so and exits 1.
TEST(CheckCommand, WithoutTheMeshFileOrItsFacesThereIsNoCharacterToSee) {
    struct Case {
        const char* what;
        Bytes mesh;  // empty: no mesh file
        const char* line;
    };
    const Case cases[] = {
        {"no mesh file", {}, "zembrolt.3ds: cannot be opened: No such file or directory; the viewer will show the picture alone"},
        {"no object with faces",
         main_chunk(mesh_data(cat({named_object("dots", triangle_mesh(vertex_list({{0, 0, 0}, {900, 0, 0}}))),
                                   named_object("Camera01", chunk(0x4700, Bytes(32, 0)))}))),
         "zembrolt.3ds: no object has faces; the viewer will show the picture alone"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_character(dir.path);
        std::filesystem::remove(dir.path / "zembrolt.3ds");
        if (!c.mesh.empty()) {
            write_file(dir.path / "zembrolt.3ds", c.mesh);
            write_text(dir.path / "zembrolt.vue", script_for({"dots"}, 29));
        }
        const auto result = run({"check", dir.path.string()});
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.err, dir.path.string() + "/" + c.line + "\n") << c.what;
    }
}

// What the viewer takes without a word but a writer may not have meant:
// a warning line with file and place, and still status 0.
TEST(CheckCommand, WarnsOfWhatTheViewerPassesOverOrDrawsOddly) {
    const std::string script = script_for({"body"}, 29);  // 61 lines: the version line and frames 0..29
    struct Case {
        const char* what;
        Bytes mesh;
        std::string script;
        std::string warning;
    };
    const Case cases[] = {
        {"chunk past the end", mesh_with_body(900, {}, chunk_with_length(0xB000, 500)), script,
         "zembrolt.3ds: byte 142: chunk 0xB000 of length 500 runs past the end of the file (148 bytes): the walk "
         "stops there, so nothing after it is read"},
        {"stray word", mesh_with_body(900), script + "bogus\n",
         "zembrolt.vue: line 62: 'bogus' is neither frame nor transform and is passed over"},
        {"transform naming no object", mesh_with_body(900),
         script + "transform \"nobody\" 1 0 0 0 1 0 0 0 1 0 0 0\n",
         "zembrolt.vue: line 62: transform of 'nobody' names no object of the mesh file"},
        {"thirteenth number", mesh_with_body(900), script + "transform \"body\" 1 0 0 0 1 0 0 0 1 0 0 0 7\n",
         "zembrolt.vue: line 62: a thirteenth number after a transform's twelve is passed over"},
        {"number not finite", mesh_with_body(900), script + "transform \"body\" 1 0 0 0 1 0 0 0 1 inf 0 0\n",
         "zembrolt.vue: line 62: number 10 of the transform of 'body' is not a finite number"},
        {"axes not orthonormal", mesh_with_body(900, local_axes({2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0})), script,
         "zembrolt.3ds: byte 73: local axes of 'body' are not of length 1 and at right angles (lengths 2, 2, 2): the "
         "object is drawn scaled by the square of their lengths unless its transforms carry the inverse"},
        {"a dot", mesh_with_body(10), script,
         "zembrolt.vue: frame 0: the rest pose spans 10 units, where about 900 fill most of the screen's height in "
         "the start view: the character will be a dot"},
        {"too large", mesh_with_body(5000), script,
         "zembrolt.vue: frame 0: the rest pose spans 5000 units, where about 900 fill most of the screen's height "
         "in the start view: one face may fill the screen"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_character(dir.path);
        write_file(dir.path / "zembrolt.3ds", c.mesh);
        write_text(dir.path / "zembrolt.vue", c.script);
        const auto result = run({"check", dir.path.string()});
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(result.err, "warning: " + dir.path.string() + "/" + c.warning + "\n") << c.what;
    }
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
                                          "    0  'box'                              vertices     3  faces     1\n"
                                          "       local axes  X (1, 0, 0)  Y (0, 1, 0)  Z (0, 0, 1)  origin (0, 0, 0)\n"
                                          "       bounds  x 0 .. 1  y 0 .. 1  z 0 .. 0  (in the object's own axes)\n");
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
                                          "    0  'a'                                vertices     3  faces     1\n"
                                          "       local axes  none\n"
                                          "       bounds  x 0 .. 10  y 0 .. 10  z 0 .. 0  (in the object's own axes)\n");
    EXPECT_EQ(result.err, file.string() + ": byte 74: chunk length 0 is below the 6 bytes of its header\n");

    const auto missing = run({"dump", (dir.path / "none.3ds").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, (dir.path / "none.3ds").string() + ": cannot be opened: No such file or directory\n");
}

}  // namespace
}  // namespace mode13
