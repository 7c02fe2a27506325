/*
 * Runs the check and dump commands of the tool on small mesh, script and picture files built in
 * memory, and compares status, output and error text word for word. Most check cases begin with a
 * good character in a fresh temporary folder, spoil one file and expect one exact line. The byte
 * offsets and line numbers in those lines follow from the sizes of the fixture chunks, so a change
 * to a fixture moves them. The tests also read the globals character_scene and load_warnings,
 * which the loading code in this same process fills. Two tests call the viewer's own load, start
 * and reload functions, to hold their messages against those of check.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "load/mesh_warnings.h"
#include "driver/viewer.h"
#include "platform/headless.h"
#include "tests/fixture_3ds.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using namespace test;

using test::ToolRun;

// Hands back the exit status with standard output and standard error kept apart, so a test can
// demand that one of them is empty.
ToolRun run(const std::vector<std::string>& args) { return test::run_tool_output(args); }

// A triangle "body" of the given size with frames 0 to 29, and a camera,
// which stays last in the list without vertices. At 900 units the body
// fills most of the screen's height in the start view.
Bytes mesh_with_body(float size, const Bytes& axes = {}, const Bytes& after = {}) {
    // The sizes behind the offsets expected below: 6 bytes of header and 5 of "body" with its zero
    // byte make 11, the triangle mesh header 6, three vertices 6 + 2 + 36 = 44, one face 6 + 2 + 8
    // = 16, in sum 77. The axes go between vertices and faces, so inside the two outer headers
    // they begin at byte 12 + 11 + 6 + 44 = 73.
    const Bytes body = named_object(
        "body", triangle_mesh(cat({vertex_list({{0, 0, 0}, {size, 0, 0}, {0, 0, size}}), axes, face_list({{0, 1, 2, 0}})})));
    // The bytes of after follow the main chunk and are not counted in its length. The two outer
    // headers take 12 bytes, the body 77 and the camera 15 + 38 = 53, so without axes they begin
    // at byte 142.
    return cat({main_chunk(mesh_data(cat({body, named_object("Camera01", chunk(0x4700, Bytes(32, 0)))}))), after});
}

// Writes a character that check takes without a warning. The tests call it first and then
// overwrite or remove one file, so that a complaint can come from that change alone.
void write_character(const std::filesystem::path& dir) {
    write_file(dir / "zembrolt.3ds", mesh_with_body(900));
    // The second argument is the last frame, not a count: 29 gives the 30 frames 0 to 29, and 28
    // leaves the script one frame short.
    write_text(dir / "zembrolt.vue", script_for({"body"}, 29));
    const auto picture = test_picture();
    // make_pcx takes the last column and row, not the size: 319 and 199 make the picture of 320 x
    // 200 that check reports.
    write_file(dir / "title2.pcx", make_pcx(319, 199, encode_pcx_rows(picture, 320, 200), test_palette()));
}

// Fixes the whole report of a good character. The body has 30 frames filled because frame 0 counts
// there, while the closing line speaks of frames 1 to 29, the ones that repeat.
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
    // The command leaves its scene behind in this process. The assertion ends the test before the
    // next line would read the name through a null pointer.
    ASSERT_NE(character_scene, nullptr);
    EXPECT_EQ(std::string(character_scene->name), "body");
}

// The viewer shows the picture alone, and the user sees none of the
// character they meant: check says so and exits 1.
TEST(CheckCommand, WithoutTheMeshFileOrItsFacesThereIsNoCharacterToSee) {
    struct Case {
        const char* what;
        Bytes mesh;  // empty: no mesh file
        // Follows the folder's path directly, so it begins with a colon where the folder is at
        // fault and with a slash where a file in it is.
        const char* line;
    };
    const Case cases[] = {
        {"no mesh file", {},
         ": no zembrolt.3ds in the folder: the viewer will show the picture alone; make the three files with "
         "'mode13-tool demo DIR' (a demo character) or 'mode13-tool import MODEL DIR' (from a model)"},
        {"no object with faces",
         main_chunk(mesh_data(cat({named_object("dots", triangle_mesh(vertex_list({{0, 0, 0}, {900, 0, 0}}))),
                                   named_object("Camera01", chunk(0x4700, Bytes(32, 0)))}))),
         "/zembrolt.3ds: no object has faces; the viewer will show the picture alone"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_character(dir.path);
        // Both cases begin without the good mesh, so the one with no bytes of its own is left with
        // a missing file, not an empty one.
        std::filesystem::remove(dir.path / "zembrolt.3ds");
        if (!c.mesh.empty()) {
            write_file(dir.path / "zembrolt.3ds", c.mesh);
            // The script has to name the object of the new mesh. With the old one its transforms
            // would name an object the mesh lacks, which check reports in a line of its own, and
            // the exact comparison of the error text would fail.
            write_text(dir.path / "zembrolt.vue", script_for({"dots"}, 29));
        }
        const auto result = run({"check", dir.path.string()});
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.err, dir.path.string() + c.line + "\n") << c.what;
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
    // Each case holds one oddity. The stray chunk begins at byte 142 and adds just its 6 header
    // bytes, which makes the file 148 bytes long against a claimed length of 500. The axes chunk
    // begins at byte 73. The infinite value is the tenth number, the first of the last three. The
    // second transform of body in frame 29 draws no warning for being a repeat, only for its
    // thirteenth number.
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
        // Mesh and script are both rewritten in each case, though a case changes one of them; the
        // other gets the same good content again.
        write_file(dir.path / "zembrolt.3ds", c.mesh);
        write_text(dir.path / "zembrolt.vue", c.script);
        const auto result = run({"check", dir.path.string()});
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        // Comparing the whole error text, not searching in it, also proves that the oddity brings
        // no second warning.
        EXPECT_EQ(result.err, "warning: " + dir.path.string() + "/" + c.warning + "\n") << c.what;
    }
}

// The viewer's own read of the files gives the lines check gives: a walk
// that stopped early as check's warning, no face to draw as check's line
// in a warning; a character drawn as meant gives none.
TEST(CheckCommand, TheViewerWarnsInCheckWords) {
    struct Case {
        const char* what;
        Bytes mesh;
        // A refusal is printed by check without the word "warning: ", whereas warning_line puts it
        // in front of the viewer's text. This flag tells the comparison at the end to add it to
        // check's side.
        bool check_refuses;  // check's line is its refusal, not a warning
    };
    // The object without faces is still called "body", so the script's transforms find it and the
    // missing faces stay the one thing to report.
    const Case cases[] = {
        {"chunk past the end", mesh_with_body(900, {}, chunk_with_length(0xB000, 500)), false},
        {"no object with faces",
         main_chunk(mesh_data(cat({named_object("body", triangle_mesh(vertex_list({{0, 0, 0}, {900, 0, 0}}))),
                                   named_object("Camera01", chunk(0x4700, Bytes(32, 0)))}))),
         true},
        {"drawn as meant", mesh_with_body(900), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_character(dir.path);
        write_file(dir.path / "zembrolt.3ds", c.mesh);
        const auto check = run({"check", dir.path.string()});
        std::optional<PcxPicture> picture;
        // A returned value is a fault, so false means the files were taken. That holds for the
        // mesh without faces too: the viewer loads it with a warning where check refuses it.
        ASSERT_FALSE(load_viewer_files(dir.path, picture));
        std::string said;
        // load_warnings is read after load_viewer_files, so it holds what the viewer's own load
        // had to say. Joining one line per warning gives the same shape as check's error text.
        for (const Fault& warning : load_warnings) {
            said += warning_line(warning) + "\n";
        }
        EXPECT_EQ(said, (c.check_refuses ? "warning: " : "") + check.err);
    }
}

// Under --watch, a mesh file that turns into one with no face to draw is
// refused, saying so, and the character shown stays with its warnings.
TEST(CheckCommand, ReloadOfAMeshWithNoFacesKeepsTheCharacterShown) {
    TempDir dir;
    write_character(dir.path);
    // The stray chunk at the end gives the first character one warning. Without it the list would
    // be empty from the start, and the test could not tell whether a refused reload had kept it.
    write_file(dir.path / "zembrolt.3ds", mesh_with_body(900, {}, chunk_with_length(0xB000, 500)));
    headless_reset();
    ASSERT_FALSE(start_viewer(dir.path));
    // A copy, since the global list itself may change in the reload and its size before is needed
    // for the comparison afterwards.
    const std::vector<Fault> warnings = load_warnings;
    ASSERT_EQ(warnings.size(), 1u);
    write_file(
        dir.path / "zembrolt.3ds",
        main_chunk(mesh_data(named_object("body", triangle_mesh(vertex_list({{0, 0, 0}, {900, 0, 0}}))))));
    // reload_files returns the fault when it refuses the files and nothing when it takes them, so
    // the test demands a value here and none after the repair.
    const auto refused = reload_files(dir.path);
    ASSERT_TRUE(refused);
    EXPECT_EQ(format_fault(*refused),
              (dir.path / "zembrolt.3ds").string() +
                  ": no object has faces, so nothing would be drawn: the character shown stays");
    ASSERT_NE(character_scene, nullptr);
    // The refused mesh has no face, so a count of 1 can come only from the scene that was shown
    // before.
    EXPECT_EQ(character_scene->face_count(), 1);
    EXPECT_EQ(load_warnings.size(), warnings.size());
    // The faces back: taken, and its warnings with it.
    write_file(dir.path / "zembrolt.3ds", mesh_with_body(900));
    EXPECT_FALSE(reload_files(dir.path));
    // The repaired mesh has no stray chunk, so the old warning must go; a reload that added to the
    // list or left it alone would fail here.
    EXPECT_TRUE(load_warnings.empty());
    stop_viewer();
}

TEST(CheckCommand, RefusesWithOneLineAndStatusOne) {
    struct Case {
        const char* what;
        const char* file;
        Bytes bytes;  // written over the good file; empty means the file is removed
        std::string line;  // after the folder's name
    };
    const std::string make = "; make the three files with 'mode13-tool demo DIR' (a demo character) or "
                             "'mode13-tool import MODEL DIR' (from a model)";
    // In the mesh fault, the body object fills 77 bytes and the bad chunk begins right behind it.
    // The small picture holds 100 bytes of row data for 100 x 100 pixels, yet the expected line is
    // about its size at byte 8, so the size is judged before the rows.
    const Case cases[] = {
        {"script missing", "zembrolt.vue", {}, ": no zembrolt.vue in the folder" + make},
        {"script one frame short", "zembrolt.vue", bytes_of(script_for({"body"}, 28)),
         "/zembrolt.vue: object 'body' has no transform in frame 29; every object with faces needs one in each "
         "of frames 1 to 29"},
        {"script fault", "zembrolt.vue", bytes_of("frame 0\ntransform \"body\" 1 2 x"),
         "/zembrolt.vue: line 2: number 3 of the transform of 'body' does not scan"},
        {"mesh fault", "zembrolt.3ds", cat({triangle_object("body"), chunk_with_length(0xB000, 2)}),
         "/zembrolt.3ds: byte 77: chunk length 2 is below the 6 bytes of its header"},
        {"picture missing", "title2.pcx", {}, ": no title2.pcx in the folder" + make},
        {"picture of another size", "title2.pcx", make_pcx(99, 99, Bytes(100, 0), test_palette()),
         "/title2.pcx: byte 8: picture is 100 x 100, must be 320 x 200"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_character(dir.path);
        // An empty byte list stands for a missing file here. The next test writes an empty list as
        // a file of length 0, which gets a different message.
        if (c.bytes.empty()) {
            std::filesystem::remove(dir.path / c.file);
        } else {
            write_file(dir.path / c.file, c.bytes);
        }
        const auto result = run({"check", dir.path.string()});
        EXPECT_EQ(result.status, 1) << c.what;
        // A refusal leaves standard output empty: check prints no part of its report before it has
        // accepted the files.
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err, dir.path.string() + c.line + "\n") << c.what;
        // In the picture cases mesh and script are good, so the test makes no claim about the
        // scene there. In the others a pointer left over from an earlier run in this process would
        // be caught.
        if (std::string_view(c.file) != "title2.pcx") {
            EXPECT_EQ(character_scene, nullptr) << c.what << ": a refused character is not kept";
        }
    }
}

// Hostile and broken files of every kind, each written over the good
// character's file: one line naming the file, the place and the fault, and
// status 1. In the sanitizer build each also runs under ASan and UBSan.
TEST(CheckCommand, RefusesHostileFilesWithOneLine) {
    const std::string script = script_for({"body"}, 29);
    const std::string last_transform = "transform \"body\" 1 0 0 0 1 0 0 0 1 29 0 0\n";
    // Guards the cut in the next line: if script_for came to end in another way, dropping 5
    // characters might no longer cut into the last transform.
    ASSERT_EQ(script.substr(script.size() - last_transform.size()), last_transform);
    const std::string cut_script = script.substr(0, script.size() - 5);  // "... 1 29 0": line 61
    const std::string one_transform = "transform \"body\" 1 0 0 0 1 0 0 0 1 0 0 0\n";

    Bytes count_beyond_the_file = named_object("body");
    put_u16(count_beyond_the_file, 0x4110);
    // Length and count agree with each other, and 32767 is itself allowed, so the refusal has to
    // come from comparing the 12 * 32767 = 393204 bytes needed with the 12 that are left.
    put_u32(count_beyond_the_file, 6 + 2 + 12 * 32767);
    put_u16(count_beyond_the_file, 32767);  // the largest count, with one vertex behind it
    count_beyond_the_file.resize(count_beyond_the_file.size() + 12, 0);
    Bytes cut_mesh = triangle_object("body");
    // The face list begins at byte 11 + 6 + 44 = 61 and needs 8 bytes for its one entry; the cut
    // leaves 4.
    cut_mesh.resize(cut_mesh.size() - 4);  // half of the one face

    const auto pal = test_palette();
    const Bytes long_picture = make_pcx(319, 199, Bytes(2000, 1), pal);
    // The whole file is 128 + 2000 + 1 + 768 = 2897 bytes. Cut to 2497, it has its palette mark
    // looked for at 2497 - 769 = 1728, which falls among the row bytes, so a 1 is found there.
    const Bytes cut_picture(long_picture.begin(), long_picture.end() - 400);
    Bytes three_planes = make_pcx(319, 199, Bytes(10, 1), pal);
    // The header byte at offset 65 holds the number of planes. The ten bytes of row data could not
    // fill the picture, but the header is refused first.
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
        {"unterminated quote", "zembrolt.vue",
         bytes_of(script_for({"body"}, 28) + "frame 29\ntransform \"body 1 0 0 0 1 0 0 0 1 29 0 0\n"),
         "zembrolt.vue: line 61: the object name that begins here has no closing quote before the end of the file"},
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
        // A new folder for each case keeps one case's broken file out of the next.
        TempDir dir;
        write_character(dir.path);
        write_file(dir.path / c.file, c.bytes);
        const auto result = run({"check", dir.path.string()});
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err, dir.path.string() + "/" + c.line + "\n") << c.what;
    }

    // An empty mesh file, like a missing one, is a scene of nothing: the
    // viewer shows the picture alone, which is not what the user meant.
    TempDir dir;
    write_character(dir.path);
    write_file(dir.path / "zembrolt.3ds", Bytes{});
    const auto empty_mesh = run({"check", dir.path.string()});
    EXPECT_EQ(empty_mesh.status, 1);
    // The line names the mesh file here, while for a missing one it names the folder and tells how
    // to make the files.
    EXPECT_EQ(empty_mesh.err, dir.path.string() + "/zembrolt.3ds: no object has faces; the viewer will show the "
                                                  "picture alone\n");
}

// Follows nested chunks by offset and length: the box at 47 with length 140 ends at 187, where the
// next chunk begins. The camera comes first here and has no vertices, so the box takes over its
// record: both are object 0, and the total is 1. The chunk 4150 lies inside the face list, at 161
// + 16 = 177. A last chunk that runs past the end stops the walk but is no refusal, so the status
// stays 0.
TEST(DumpCommand, ListsEachChunkAsTheWalkMeetsIt) {
    TempDir dir;
    const auto file = dir.path / "m.3ds";
    write_file(file, chunk_walk_file());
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

// The first object fills 6 + 2 + 66 = 74 bytes, so the bad chunk begins at byte 74. It is still
// listed before its length is refused, and the object b behind it is not reached. Unlike check,
// dump keeps what it has found on standard output when it fails, with the summary marked as being
// from before the fault.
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

    // A file that cannot be opened gives the system's own reason after the path.
    const auto missing = run({"dump", (dir.path / "none.3ds").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, (dir.path / "none.3ds").string() + ": cannot be opened: No such file or directory\n");
}

// A file in which the walk meets no chunk of a mesh is none: dump says so
// and prints no walk. A chunk the walk enters or handles anywhere makes
// it a mesh, however little it holds, as the viewer's reader takes it.
TEST(DumpCommand, SaysWhenAFileIsNotA3dsMesh) {
    // The two texts are put around the identifier that was found, so the cases differ only in the
    // part that depends on their first bytes.
    const std::string none = ": not a 3DS mesh: ";
    const std::string starts = " where a mesh starts with the main chunk 0x4D4D, and holds none of the chunks the "
                               "viewer reads";
    struct Case {
        const char* what;
        Bytes file;
        std::string fault;  // empty: a mesh, listed with status 0
    };
    // The identifier is read low byte first: 0x89 and 'P' (0x50) give 0x5089, and "fr" gives
    // 0x7266. The chunk of length 2 is called no mesh, not a bad length, because nothing of a mesh
    // came before it. The last two are meshes because the walk enters a main chunk or handles an
    // object, even though one holds nothing the viewer draws.
    const Case cases[] = {
        {"empty", {}, none + "the file is empty"},
        {"shorter than a header", Bytes{0x4D, 0x4D, 0}, none + "3 bytes, less than a chunk header"},
        {"a PNG", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, none + "it starts with 0x5089" + starts},
        {"text", bytes_of("frame 0\ntransform \"body\" 1 0 0 0 1 0 0 0 1 0 0 0\n"),
         none + "it starts with 0x7266" + starts},
        {"unknown chunks only", cat({chunk(0x0002, Bytes(4, 3)), chunk(0xB000, Bytes(20, 0))}),
         none + "it starts with 0x0002" + starts},
        {"a first chunk too short", chunk_with_length(0x1234, 2), none + "it starts with 0x1234" + starts},
        {"main chunk of nothing", main_chunk(chunk(0xB000, Bytes(20, 0))), ""},
        {"an object without main chunk", triangle_object("a"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir.path / "m.3ds";
        write_file(file, c.file);
        const auto result = run({"dump", file.string()});
        if (c.fault.empty()) {
            EXPECT_EQ(result.status, 0) << result.err;
            // rfind with position 0 can match at the very start alone, so this checks that the
            // output begins with the path and size and leaves the listing after it open.
            EXPECT_EQ(result.out.rfind(file.string() + ": " + std::to_string(c.file.size()) + " bytes\n", 0), 0u);
        } else {
            EXPECT_EQ(result.status, 1);
            // Differs from a fault inside a mesh, where the walk up to the fault is still printed.
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, file.string() + c.fault + "\n");
        }
    }
}

}  // namespace
}  // namespace mode13
