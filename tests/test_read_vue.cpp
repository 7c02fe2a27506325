/*
 * Feeds short animation scripts to the reader as text and checks what ends up in each object's
 * frame arrays, or which fault comes back. A test builds a linked list of named objects, parses a
 * script against it and reads the result back through the matrices and the parallel matrix_written
 * flags. The parser changes the objects in place and returns an empty optional on success, so a
 * false result means the script was taken. Several tests compare floats bit by bit or give exact
 * line numbers. The frame check runs on a scene after its scripts have been parsed into it,
 * because it judges only what they left there.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "assets/read_vue.h"
#include "tests/fixture_3ds.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using test::bytes_of;

// Objects with one vertex each, so that none takes over another's record.
Scene scene_of(std::initializer_list<std::string_view> names) {
    Scene head;
    MeshObject* current = nullptr;
    for (std::string_view name : names) {
        // current starts null and is dereferenced right after this call, so the call has to leave
        // it at the object just begun. The list keeps the order of names, which object_at relies
        // on.
        begin_mesh_object(head, current, name);
        current->vertices.push_back({});
        current->screen_points.push_back({});
    }
    return head;
}

// Walks the next pointers from the head, so index must be below the number of names given to
// scene_of; one step too far would dereference null. The object can be changed although the scene
// is const, and the reference lasts only as long as the scene.
MeshObject& object_at(const Scene& scene, int index) {
    MeshObject* object = scene.get();
    for (int i = 0; i < index; ++i) {
        object = object->next.get();
    }
    return *object;
}

// Gives an empty optional when the script is taken, hence the ASSERT_FALSE(parse(...)) throughout.
// The name "s.vue" turns up as the prefix of formatted faults.
std::optional<Fault> parse(std::string_view text, const Scene& scene, int frame_limit = 36) {
    return parse_vue_animation(bytes_of(text), "s.vue", scene.get(), frame_limit);
}

// A transform placing name at identity, moved tx along x.
std::string transform(std::string_view name, int tx) {
    // The first nine numbers are the identity and tx is the tenth, which the reader stores in
    // m[9]. The line ends in exactly one newline, which the tests that expect a line number count
    // on.
    return "transform \"" + std::string(name) + "\" 1 0 0 0 1 0 0 0 1 " + std::to_string(tx) + " 0 0\n";
}

// The frames the script wrote for an object, and the x translation of each.
std::vector<std::pair<int, float>> written_frames(const MeshObject& object) {
    std::vector<std::pair<int, float>> frames;
    for (size_t f = 0; f < object.matrix_written.size(); ++f) {
        if (object.matrix_written[f]) {
            // Going through at() makes a flag without a matrix behind it throw, instead of reading
            // past the end of the array.
            frames.emplace_back(static_cast<int>(f), object.matrices.at(f).m[9]);
        }
    }
    return frames;
}

using Frames = std::vector<std::pair<int, float>>;

TEST(Script, TheTwelveNumbersGoColumnByColumnIntoAFrameArrayOfTheLimit) {
    const Scene scene = scene_of({"body", "arm"});
    MeshObject& arm = object_at(scene, 1);
    // The nines are a pattern no script here writes, so an array replaced or cleared by mistake
    // would show.
    arm.matrices.assign(1, Matrix{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}});
    arm.matrix_written.assign(1, 0);

    // Twelve different numbers make each place traceable. Of the first nine, the one in row r and
    // column c goes to m[3 * c + r]: the 2, in row 0 and column 1, lands in m[3], and the 4, in
    // row 1 and column 0, in m[1]. The last three keep their order in m[9] to m[11].
    ASSERT_FALSE(parse("VERSION 201\nframe 0\ntransform \"body\" 1 2 3 4 5 6 7 8 9 10 11 12\n", scene));
    const MeshObject& body = *scene;
    // The size is parse's default frame limit, not the number of frames in the script, which has
    // one.
    ASSERT_EQ(body.matrices.size(), 36u);
    const float expected[12] = {1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 11, 12};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(body.matrices[0].m[i], expected[i]) << "m" << i;
    }
    EXPECT_EQ(written_frames(body), (Frames{{0, 10.0f}}));
    // An object without a transform in frame 0 keeps its array.
    ASSERT_EQ(arm.matrices.size(), 1u);
    EXPECT_EQ(arm.matrices[0].m[0], 9.0f);
}

TEST(Script, FramesAreCountedByTheirWordsNotNumbered) {
    const Scene scene = scene_of({"body"});
    // The numbers 0, 10 and 20 after the frame words have no effect on the index: the three
    // transforms land in entries 0, 1 and 2.
    const std::string text = "frame 0\n" + transform("body", 100) + "frame 10\n" + transform("body", 110) +
                             "frame 20\n" + transform("body", 120);
    ASSERT_FALSE(parse(text, scene));
    EXPECT_EQ(written_frames(*scene), (Frames{{0, 100.0f}, {1, 110.0f}, {2, 120.0f}}));
}

TEST(Script, LongerWordsCountByTheirBeginningAndCaseMatters) {
    const Scene scene = scene_of({"body"});
    // The replace calls swap the nine letters of "transform" for another word and leave the rest
    // of the line alone. If "Frame 7" opened a frame, "framed" would open frame 2 and the 7 would
    // land there rather than in frame 1.
    const std::string text = "frame0\n" + transform("body", 5).replace(0, 9, "transformX") +  // frame 0
                             "Frame 7\n"                                                    // no frame
                             "framed\n" +                                                   // frame 1
                             transform("body", 6).replace(0, 9, "Transform") +              // only words
                             transform("body", 7).replace(0, 9, "transforming");            // frame 1
    ASSERT_FALSE(parse(text, scene));
    EXPECT_EQ(written_frames(*scene), (Frames{{0, 5.0f}, {1, 7.0f}}));
}

TEST(Script, ALaterTransformOverwritesAndInFrameZeroStartsAFreshArray) {
    const Scene scene = scene_of({"body", "arm"});
    // Body is placed twice in both frames, and the later value has to win: 2 over 1 in frame 0, 4
    // over 3 in frame 1. The arm's transforms in between show that a repeat for one object leaves
    // the other's frames as they were.
    const std::string text = "frame 0\n" + transform("body", 1) + transform("arm", 1) + transform("body", 2) +
                             "frame 1\n" + transform("body", 3) + transform("body", 4) + transform("arm", 5);
    ASSERT_FALSE(parse(text, scene));
    EXPECT_EQ(written_frames(*scene), (Frames{{0, 2.0f}, {1, 4.0f}}));
    EXPECT_EQ(scene->matrices.size(), 36u);
    EXPECT_EQ(written_frames(object_at(scene, 1)), (Frames{{0, 1.0f}, {1, 5.0f}}));
}

TEST(Script, NamesMatchExactlyAndTheObjectNearerTheHeadWins) {
    const Scene scene = scene_of({"arm", "arm", "armour"});
    // The numbers after a name that matches nothing are read as ordinary
    // words: the "frame" among them opens a frame.
    const std::string text = "frame 0\n" + transform("arm", 1) + transform("armo", 2) + transform("ARM", 3) +
                             "transform \"leg\" 1 0 0 frame 1 0 0 0 1 0 0 0\n" + transform("arm", 4);
    ASSERT_FALSE(parse(text, scene));
    EXPECT_EQ(written_frames(object_at(scene, 0)), (Frames{{0, 1.0f}, {1, 4.0f}}));
    EXPECT_TRUE(object_at(scene, 1).matrices.empty());
    EXPECT_TRUE(object_at(scene, 2).matrices.empty());
}

TEST(Script, TheFrameLimitIsTestedOnlyAtATransform) {
    // A word of 100 characters is over the reader's limit of 63 and gives a fault as soon as it is
    // read. Put at the end of a script, it shows whether the reader got that far.
    const std::string too_long(100, 'w');
    {
        // A transform in frame 2 ends the reading: the long word after it is never read.
        const Scene scene = scene_of({"body"});
        const std::string text = "frame 0\n" + transform("body", 0) + "frame 1\n" + transform("body", 1) +
                                 "frame 2\n" + transform("body", 2) + too_long;
        // Reaching the limit is no fault: the parse succeeds, and the frames stored before it
        // stay.
        EXPECT_FALSE(parse(text, scene, 2));
        EXPECT_EQ(scene->matrices.size(), 2u);
        EXPECT_EQ(written_frames(*scene), (Frames{{0, 0.0f}, {1, 1.0f}}));
    }
    {
        // Frames beyond the limit without a transform end nothing.
        const Scene scene = scene_of({"body"});
        const std::string text = "frame 0\n" + transform("body", 0) + "frame 1\nframe 2\nframe 3\n" + too_long;
        const auto error = parse(text, scene, 2);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->place, "line 6");
    }
    {
        // Limit 0: the first transform after the first frame ends it, nothing stored.
        const Scene scene = scene_of({"body"});
        EXPECT_FALSE(parse("frame 0\n" + transform("body", 0), scene, 0));
        EXPECT_TRUE(scene->matrices.empty());
    }
    {
        // A negative limit reads nothing.
        const Scene scene = scene_of({"body"});
        // With a limit of 0 or more this text would be refused, for it has a transform before any
        // frame. Success shows that not even the first word was judged.
        EXPECT_FALSE(parse("transform " + too_long, scene, -1));
        EXPECT_TRUE(scene->matrices.empty());
    }
}

TEST(Script, NumbersConvertAsTheCLibraryScansThem) {
    // The expected value is given as bits because a comparison of floats would take -0 for 0.
    struct Case {
        const char* text;
        uint32_t bits;
    };
    const Case cases[] = {
        // Halfway between 1 and the next float, plus a little: correctly
        // rounded up, where rounding through double would give 1.
        {"1.0000000596046448", 0x3F800001},
        {"0x1p-2", 0x3E800000},
        {"+2.5", 0x40200000},
        {".5", 0x3F000000},
        {"5.", 0x40A00000},
        {"-0", 0x80000000},
        {"1.5E3", 0x44BB8000},
        {"1e39", 0x7F800000},
        {"-INFINITY", 0xFF800000},
        {"1e-46", 0x00000000},
        {"1.4e-45", 0x00000001},
    };
    for (const Case& c : cases) {
        const Scene scene = scene_of({"body"});
        // The number under test is the first of twelve, with eleven zeros to complete the
        // transform. The first number goes to m[0], where the bits are read back.
        const std::string text = std::string("frame 0 transform \"body\" ") + c.text + " 0 0 0 0 0 0 0 0 0 0 0";
        // Overflow and underflow are accepted too: 1e39 becomes infinity and 1e-46 becomes zero,
        // neither with a fault.
        ASSERT_FALSE(parse(text, scene)) << c.text;
        EXPECT_EQ(std::bit_cast<uint32_t>(scene->matrices.at(0).m[0]), c.bits) << c.text;
    }
    const Scene scene = scene_of({"body"});
    // Every C-locale whitespace separates; a number may end right at a byte
    // that cannot continue it.
    ASSERT_FALSE(parse("frame\f0\vtransform\t\"body\"\r\n1 2 3\n4 5 6\t7 8 9 nan 11 12\"", scene));
    ASSERT_FALSE(scene->matrices.empty());
    EXPECT_EQ(scene->matrices[0].m[5], 8.0f);
    EXPECT_TRUE(std::isnan(scene->matrices[0].m[9]));
    EXPECT_EQ(scene->matrices[0].m[11], 12.0f);
}

// Every number reads to the bits the C library's "%f" scan gives it: tricky
// decimals at the edges of float (ties, the largest and smallest values,
// long digit strings, overflow and underflow), runs the scan reads only in
// part, and a few thousand decimals of every length and exponent.
TEST(Script, EveryNumberReadsToTheBitsOfTheCScan) {
    // The tail of the list holds runs that the scan takes only in part or not at all. "1.5.5"
    // gives 1.5 and leaves ".5", which is a number again; "12abc" gives 12 and leaves "abc", which
    // is none.
    std::vector<std::string> numbers = {
        "0", "-0", "+0", "00012.50", "1", "-1", "+1e+0", "1E-0", "0.1", ".1e1", "1.", "-.5e-3",
        "16777216", "16777217", "16777219", "33554435", "0.30000001192092896", "1.00000005960464477539",
        "1.0000000596046447753906250000000000000001", "3.4028234663852886e38", "3.4028235677973366e38",
        "3.4028235677973367e38", "1e39", "-1e39", "1.17549435e-38", "1.1754942e-38", "1.401298464324817e-45",
        "7.006492321624085e-46", "7.006492321624086e-46", "1e-46", "-1e-50",
        "123456789012345678901234567890123456789012345678901234567890", "0.000000000000000000000000000000000000000000001",
        "1e", "1e+", "-e5", "2.5e+x", "1.5.5", "--1", "+-1", "0x1.8p1", "inf", "-nan", "4_5", "7(", "12abc",
    };
    // The fixed seed gives the same 3000 numbers on each run, so a failure can be repeated.
    std::mt19937 random(20);
    for (int i = 0; i < 3000; ++i) {
        std::string digits;
        const int length = 1 + static_cast<int>(random() % 24);
        for (int d = 0; d < length; ++d) {
            digits.push_back(static_cast<char>('0' + random() % 10));
        }
        // The point may fall before the first digit or after the last, which is why there is one
        // more place than there are digits. With the exponent, from -60 to 39, the values reach
        // past both ends of the float range.
        const size_t point = random() % (digits.size() + 1);
        std::string number = (random() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
        number += "e" + std::to_string(static_cast<int>(random() % 100) - 60);
        numbers.push_back(number);
    }
    for (const std::string& number : numbers) {
        float expected = 0;
        int consumed = 0;
        // What the scan makes of the number, and where it leaves the
        // stream: the next number is read from there.
        if (std::sscanf(number.c_str(), "%f%n", &expected, &consumed) != 1) {
            const Scene scene = scene_of({"body"});
            EXPECT_TRUE(parse("frame 0 transform \"body\" " + number + " 0 0 0 0 0 0 0 0 0 0 0", scene)) << number;
            continue;
        }
        const std::string rest = number.substr(static_cast<size_t>(consumed));
        const Scene scene = scene_of({"body"});
        // The transform needs exactly twelve numbers. A number read whole is followed by " 2" and
        // ten zeros; after a partial one, the rest takes the place of the 2. So "1.5.5" becomes
        // 1.5 and .5 with ten zeros behind them.
        const std::string text = "frame 0 transform \"body\" " + number + (rest.empty() ? " 2" : "") +
                                 " 0 0 0 0 0 0 0 0 0 0";
        const auto refused = parse(text, scene);
        float next = 0;
        int next_consumed = 0;
        // The rest must scan to its very end to count as the second number. If something is left
        // over again, or nothing converts, the script has to be refused.
        if (!rest.empty() && !(std::sscanf(rest.c_str(), "%f%n", &next, &next_consumed) == 1 &&
                               static_cast<size_t>(next_consumed) == rest.size())) {
            // What the scan left is the next number's start, which does not scan.
            EXPECT_TRUE(refused) << number;
            continue;
        }
        ASSERT_FALSE(refused) << number;
        // Comparing bits also works for a NaN, which is not equal to itself as a float.
        EXPECT_EQ(std::bit_cast<uint32_t>(scene->matrices.at(0).m[0]), std::bit_cast<uint32_t>(expected)) << number;
    }
}

// A script that ends before a transform's name is closed has lost its end:
// refused at the transform's line, or at the line the name begins on.
TEST(Script, TheEndOfTheFileWhileLookingForAQuoteIsRefused) {
    struct Case {
        const char* text;
        const char* line;
        const char* fault;
    };
    const Case cases[] = {
        {"frame 0 transform", "line 1", "the file ends after 'transform' before the object's name in quotes"},
        {"frame 0\ntransform  \n", "line 2", "the file ends after 'transform' before the object's name in quotes"},
        {"frame 0 transform \"body", "line 1", "the object name that begins here has no closing quote"},
        {"frame 0\ntransform\n\"body\n1 0 0 0 1 0 0 0 1 0 0 0\n", "line 3",
         "the object name that begins here has no closing quote"},
    };
    for (const Case& c : cases) {
        const Scene scene = scene_of({"body"});
        const auto error = parse(c.text, scene);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->place, c.line) << c.text;
        // rfind with position 0 can match only at the start, so this asks whether the fault begins
        // with the expected text and allows more after it.
        EXPECT_EQ(error->fault.rfind(c.fault, 0), 0u) << error->fault;
        EXPECT_TRUE(scene->matrices.empty()) << c.text;
    }
}

TEST(Script, RefusesWhatWouldPlaceAFrameWrongly) {
    // The two names stand on either side of the limit: 31 characters are taken, 32 are refused.
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    struct Case {
        const char* what;
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        {"transform before the first frame", "VERSION 201\n" + transform("body", 0),
         "s.vue: line 2: transform before the first frame"},
        {"first transform outside frame 0", "frame 0\n" + transform("arm", 0) + "frame 1\n" + transform("body", 1),
         "s.vue: line 4: object 'body' has its first transform in frame 1, not in frame 0"},
        {"word of 64 characters", "frame 0\n" + std::string(63, 'w') + "\n" + std::string(64, 'w'),
         "s.vue: line 3: word longer than 63 characters"},
        {"name of 32 characters", "frame 0\n" + transform(name31, 0) + transform(name32, 0),
         "s.vue: line 3: object name longer than 31 characters"},
        {"number that is a word", "frame 0\ntransform \"body\" 1 0 0 0 one 0 0 0 1 0 0 0",
         "s.vue: line 2: number 5 of the transform of 'body' does not scan"},
        {"sign without digits", "frame 0\ntransform \"body\" 1 0 0 0 1 0 0 0 - 0 0 0",
         "s.vue: line 2: number 9 of the transform of 'body' does not scan"},
        {"numbers run together", "frame 0\ntransform \"body\"\n1,0,0 0 1 0 0 0 1 0 0 0",
         "s.vue: line 3: number 2 of the transform of 'body' does not scan"},
        {"file ends inside the numbers", "frame 0\ntransform \"body\" 1 0 0 0 1 0 0 0 1 0 0\n",
         "s.vue: line 3: the file ends inside the transform of 'body'"},
    };
    for (const Case& c : cases) {
        const Scene scene = scene_of({"body", "arm", name31});
        // The mesh file's one-entry array: frame 1 has no place in it.
        scene->matrices.assign(1, Matrix{});
        scene->matrix_written.assign(1, 0);
        const auto error = parse(c.text, scene);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(format_fault(*error), c.line) << c.what;
        // what is a char pointer, and the string_view makes this compare the text rather than the
        // address. The transform before the refused one stays stored, since a fault does not undo
        // earlier frames.
        if (std::string_view(c.what) == "name of 32 characters") {
            EXPECT_EQ(written_frames(object_at(scene, 2)), (Frames{{0, 0.0f}})) << "31 characters fit";
        }
    }
}

TEST(Script, AFileThatCannotBeOpenedChangesNothingAndSaysWhy) {
    test::TempDir dir;
    const Scene scene = scene_of({"body"});
    // The folder is new and empty, so opening fails and the fault carries the full path with the
    // system's reason.
    const auto error = read_vue_animation(dir.path / "zembrolt.vue", scene.get(), 36);
    ASSERT_TRUE(error);
    EXPECT_EQ(format_fault(*error), (dir.path / "zembrolt.vue").string() +
                                             ": cannot be opened: No such file or directory");
    EXPECT_TRUE(scene->matrices.empty());
    // Nor does a script for an empty scene.
    EXPECT_FALSE(parse_vue_animation(bytes_of("frame 0\n" + transform("body", 0)), "s.vue", nullptr, 36));
}

TEST(FrameCheck, EveryObjectWithFacesNeedsTheScriptsFramesOneToTwentyNine) {
    // All three corners name vertex 0, the only one that scene_of gives an object.
    const auto faces_for = [](MeshObject& object) { object.faces.push_back(Face{0, 0, 0}); };
    struct Case {
        const char* what;
        int last_frame;  // frames 0..last_frame in the script for "body"
        bool body_has_faces;
        const char* fault;  // empty when accepted
    };
    const Case cases[] = {
        {"all frames", 29, true, ""},
        {"frame 29 missing", 28, true, "s.vue: object 'body' has no transform in frame 29; every object with faces needs one in each of frames 1 to 29"},
        {"no faces, no frames needed", -1, false, ""},
        {"no script frames at all", -1, true, "s.vue: object 'body' has no transform in frame 1; every object with faces needs one in each of frames 1 to 29"},
    };
    for (const Case& c : cases) {
        // Arm stands first and has its faces and frames in each case, so a fault for body shows
        // that the check goes on past the head of the list.
        const Scene scene = scene_of({"arm", "body"});
        faces_for(*scene);
        if (c.body_has_faces) {
            faces_for(object_at(scene, 1));
        }
        // The mesh file's axes give body a one-entry array that no frame counts in.
        object_at(scene, 1).matrices.assign(1, Matrix{});
        object_at(scene, 1).matrix_written.assign(1, 0);
        ASSERT_FALSE(parse(test::script_for({"arm"}, 29), scene));
        // The second script counts its frames from 0 again and must leave the arm's frames in
        // place. A last_frame of -1 means that body gets no script at all and keeps its unwritten
        // one-entry array.
        if (c.last_frame >= 0) {
            ASSERT_FALSE(parse(test::script_for({"body"}, c.last_frame), scene));
        }
        const auto error = check_frames_filled(scene.get(), 29, "s.vue");
        EXPECT_EQ(error ? format_fault(*error) : "", c.fault) << c.what;
    }
    // A frame missing in the middle is named.
    const Scene scene = scene_of({"body"});
    faces_for(*scene);
    std::string text = test::script_for({"body"}, 29);
    // Searching from "frame 12" finds the transform that belongs to that frame. Only this word is
    // spoilt: the frame word stays, so the later transforms keep their indexes and frame 12 alone
    // is empty.
    const size_t at = text.find("transform", text.find("frame 12"));
    text.replace(at, 9, "xransform");
    ASSERT_FALSE(parse(text, scene));
    const auto error = check_frames_filled(scene.get(), 29, "s.vue");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->fault,
              "object 'body' has no transform in frame 12; every object with faces needs one in each of frames 1 to 29");
}

TEST(Script, MutatedScriptsAreReadOrRefusedButNeverBreakTheReader) {
    const std::string good = test::script_for({"body", "arm"}, 3) + "camera 0 0 0 1 1 1 0 45\n";
    // Characters that mean something in a script, so that many edits hit words, quotes and
    // numbers. The array ends in a null character, which the -1 below leaves out.
    const char alphabet[] = "\"\n frametransform0123456789.e-+x";
    std::mt19937 random(7);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = good;
        const int edits = 1 + static_cast<int>(random() % 4);
        // An earlier edit may have emptied the text, and the remainder by its size would then
        // divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
            case 0:
                text[at] = alphabet[random() % (sizeof alphabet - 1)];
                break;
            case 1:
                // Any byte value can come up here, the null byte and those above 127 included.
                text[at] = static_cast<char>(random());
                break;
            case 2:
                text.resize(at);
                break;
            default:
                text.erase(at, 1 + random() % 8);
                break;
            }
        }
        const Scene scene = scene_of({"body", "arm"});
        if (!parse(text, scene, 3)) {
            ++accepted;
        }
        // This must hold for refused scripts too: flags and matrices have the same length, and an
        // array is either untouched or has the full size of the limit, 3.
        for (const MeshObject* object = scene.get(); object; object = object->next.get()) {
            ASSERT_EQ(object->matrices.size(), object->matrix_written.size());
            ASSERT_TRUE(object->matrices.empty() || object->matrices.size() == 3u);
        }
    }
    // If every mutated script were refused, the loop would say nothing about those that are read
    // to the end.
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace mode13
