// The model reader that mode13-tool import runs in a process of its own:
// the arguments it is given, the reply it hands back (which the tool takes
// as untrusted input), the sizes of its memory limit, where the tool finds
// it, and that it never outlives the tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "import/worker_protocol.h"
#include "tests/test_support.h"
#include "tests/tool_process.h"
#include "tools/model_reader.h"

namespace mode13 {
namespace {

using import::ImportOptions;
using import::WorkerReply;

// ---------------------------------------------------------------------------
// Arguments

void expect_same_options(const ImportOptions& got, const ImportOptions& want) {
    EXPECT_EQ(got.model, want.model);
    EXPECT_EQ(got.animation, want.animation);
    EXPECT_EQ(got.picture, want.picture);
    EXPECT_EQ(got.height, want.height);  // exactly: the number goes as its shortest exact text
    EXPECT_EQ(got.keep_travel, want.keep_travel);
    EXPECT_TRUE(got.time == want.time);  // exactly, as the height
    EXPECT_EQ(got.skin, want.skin);
    EXPECT_EQ(got.background, want.background);
    EXPECT_TRUE(got.up == want.up);
    EXPECT_EQ(got.turn, want.turn);
    EXPECT_EQ(got.faces, want.faces);
}

// Takes each option set through worker_arguments and parse_worker_arguments and expects an equal
// one back. The first set fills in every field that expect_same_options compares, the last ones
// only a few, so fields left at their defaults are tried too.
TEST(WorkerArguments, EveryOptionComesBackAsGiven) {
    ImportOptions all;
    all.model = "--animation";  // values that look like options stay values
    all.animation = "-1";
    all.picture = std::filesystem::path("a picture/with spaces and \xC3\xA9.png");
    // 0.1, like 1/3 below, has no exact binary form, so a text with too few digits would come back
    // as a neighbouring double and fail the exact comparison.
    all.height = 0.1;
    all.keep_travel = true;
    all.time = import::TimeSpan{0.1, 1.0 / 3.0};
    all.skin = std::filesystem::path("-skin.png");
    all.background = std::filesystem::path("sky/back ground.jpg");
    all.up = import::SignedAxis{2, -1};
    all.turn = -90.25;
    all.faces = 0;  // every face: not the same as no --faces
    ImportOptions faces;
    faces.model = "dense.glb";
    faces.faces = 1234;
    faces.up = import::SignedAxis{0, 1};
    ImportOptions empty_clip;
    empty_clip.model = "m.obj";
    empty_clip.animation = "";
    empty_clip.height = 123456.789e-3;
    ImportOptions plain;
    plain.model = "/models/walk.glb";
    for (const ImportOptions& options : {all, empty_clip, plain, faces}) {
        SCOPED_TRACE(options.model.string());
        const std::vector<std::string> args = import::worker_arguments(options);
        ImportOptions back;
        // For the sets where keep_travel is false, back starts out true, so a parser that only
        // sets the field when the option is present would fail here.
        back.keep_travel = !options.keep_travel;  // the parse starts afresh
        // An empty optional means the arguments were taken; otherwise it holds a refusal. The
        // assertion stops before the fields of a refused parse are compared.
        ASSERT_EQ(import::parse_worker_arguments(args, back), std::nullopt) << testing::PrintToString(args);
        expect_same_options(back, options);
    }
}

TEST(WorkerArguments, WhatItCannotTakeIsRefused) {
    // Apart from the cases about the model itself, each list starts with a good --model, so that
    // the refusal has to come from what follows it.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--height", "900"},
        {"--model"},
        {"--model", ""},
        {"--model", "m.obj", "--model", "n.obj"},
        {"--model", "m.obj", "--height", "tall"},
        {"--model", "m.obj", "--height", "inf"},
        {"--model", "m.obj", "--keep-travel", "no"},
        {"--model", "m.obj", "--loop", "yes"},
        {"--model", "m.obj", "--time", "2:1"},
        {"--model", "m.obj", "--time", "1:1"},  // an empty span
        {"--model", "m.obj", "--time", "0:0"},
        {"--model", "m.obj", "--time", "-1:1"},
        {"--model", "m.obj", "--time", "1"},
        {"--model", "m.obj", "--up", "w"},
        {"--model", "m.obj", "--up", "+"},
        {"--model", "m.obj", "--turn", "nan"},
        {"--model", "m.obj", "--faces", "-3"},
        {"--model", "m.obj", "--skin", ""},
        {"m.obj"},
    };
    for (const auto& args : cases) {
        ImportOptions options;
        // Any refusal will do here: the wording is not checked, only that there is one.
        EXPECT_NE(import::parse_worker_arguments(args, options), std::nullopt) << testing::PrintToString(args);
    }
}

// ---------------------------------------------------------------------------
// The reply

WorkerReply sample_character() {
    // A reply with a value in every field the comparison looks at. The tamperings below count byte
    // offsets in its encoded form, so changes to its texts have to be checked against them.
    WorkerReply reply;
    import::ImportedCharacter& c = reply.character;
    c.mesh = {0x4D, 0x4D, 1, 2, 3, 0, 255};
    c.script = "VERSION 201\nframe 0\n";
    c.picture = {10, 5, 1, 8, 0, 0};
    // NOTE-ONE is the marker that two of the tamperings search for in the encoded bytes; it must
    // stay in a note and appear nowhere earlier in the reply.
    c.notes = {"m.obj: NOTE-ONE", "m.obj: a second note, in UTF-8: \xC3\xA9"};
    c.objects = 3;
    c.faces = 840;
    c.model_triangles = 841;
    c.dropped_faces = 1;
    c.tallest = 899.5;
    c.clip = 2;
    // The four letters are counted into the fixed offsets 21 and 13 used by the tamperings; a name
    // of another length would make those edits hit the wrong field.
    c.clip_name = "walk";
    c.forward_and_back = true;
    // Must lie within import::lowest_rate and import::highest_rate, because the tests expect the
    // decoder to take this reply as it stands.
    c.rate = 7.25;
    c.rate_line = "29 frames cover 2.00 s forward and back: 7.25 frames a second";
    return reply;
}

void expect_same_reply(const WorkerReply& got, const WorkerReply& want) {
    // The assertion leaves this helper when only one side has a fault, so got.fault is not
    // dereferenced while it is empty. It does not end the calling test.
    ASSERT_EQ(got.fault.has_value(), want.fault.has_value());
    if (want.fault) {
        EXPECT_EQ(got.fault->file, want.fault->file);
        EXPECT_EQ(got.fault->place, want.fault->place);
        EXPECT_EQ(got.fault->fault, want.fault->fault);
    }
    // The character is compared even when a fault is expected. A decoded fault must therefore come
    // with a character that holds nothing but defaults.
    const import::ImportedCharacter &g = got.character, &w = want.character;
    EXPECT_EQ(g.mesh, w.mesh);
    EXPECT_EQ(g.script, w.script);
    EXPECT_EQ(g.picture, w.picture);
    EXPECT_EQ(g.notes, w.notes);
    EXPECT_EQ(g.objects, w.objects);
    EXPECT_EQ(g.faces, w.faces);
    EXPECT_EQ(g.model_triangles, w.model_triangles);
    EXPECT_EQ(g.dropped_faces, w.dropped_faces);
    EXPECT_EQ(g.tallest, w.tallest);
    EXPECT_EQ(g.clip, w.clip);
    EXPECT_EQ(g.clip_name, w.clip_name);
    EXPECT_EQ(g.forward_and_back, w.forward_and_back);
    EXPECT_EQ(g.rate, w.rate);
    EXPECT_EQ(g.rate_line, w.rate_line);
}

TEST(WorkerReply, CharactersAndFaultsComeBackWhole) {
    WorkerReply still = sample_character();
    // The lowest clip number that is taken: the tampering that writes -2 in its place is refused.
    still.character.clip = -1;
    still.character.clip_name.clear();
    still.character.notes.clear();
    still.character.forward_and_back = false;
    // Zero is accepted here, although a rate just under import::lowest_rate is refused further
    // down.
    still.character.rate = 0.0;
    still.character.rate_line.clear();
    WorkerReply fault;
    fault.fault = Fault{"m.obj", "", "assimp cannot read it: no magic"};
    WorkerReply placed;
    placed.fault = Fault{"p.png", "byte 12", "cannot be read as an image"};
    for (const WorkerReply& reply : {sample_character(), still, fault, placed}) {
        // Starts out filled with other values, so anything the decoder fails to overwrite or clear
        // shows up as a difference.
        WorkerReply back = sample_character();
        ASSERT_EQ(import::decode_reply(import::encode_reply(reply), back), std::nullopt);
        expect_same_reply(back, reply);
    }
}

TEST(WorkerReply, EveryCutAndAnyByteBeyondItsEndIsRefused) {
    WorkerReply fault;
    fault.fault = Fault{"m.obj", "", "holds no triangles"};
    for (const WorkerReply& reply : {sample_character(), fault}) {
        const std::vector<uint8_t> bytes = import::encode_reply(reply);
        // Tries every proper prefix, from no bytes at all to one byte short of the whole, so each
        // field gets cut at each of its bytes.
        for (size_t size = 0; size < bytes.size(); ++size) {
            // Filled beforehand, so the defaults expected below can only come from the decoder
            // having cleared it.
            WorkerReply back = sample_character();
            EXPECT_NE(import::decode_reply(std::span(bytes).first(size), back), std::nullopt) << size << " bytes";
            expect_same_reply(back, WorkerReply{});  // nothing of a refused reply is kept
        }
        std::vector<uint8_t> longer = bytes;
        // A single zero is enough: the decoder has to account for the whole input, not just stop
        // once it has read its last field.
        longer.push_back(0);
        WorkerReply back;
        EXPECT_NE(import::decode_reply(longer, back), std::nullopt);
    }
}

// Overwrites four bytes in place, lowest byte first: 1000, which is 0x3E8, becomes E8 03 00 00.
// The vector is not grown and the range is not checked, so at + 4 must not exceed its size.
void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Where the sample's count of notes is: after the mark, the kind and the
// three files, each with its size.
size_t notes_count_at(const WorkerReply& reply) {
    const auto& c = reply.character;
    // For the sample this is 8 + 1 + 12 + 7 + 20 + 6 = 54: mark, kind, three sizes of four bytes,
    // then the mesh, the script and the picture.
    return 8 + 1 + 3 * 4 + c.mesh.size() + c.script.size() + c.picture.size();
}

// The bytes of the sample's rate and the line that says it, at its end.
size_t rate_tail() { return 8 + 4 + sample_character().character.rate_line.size(); }

// One change to a good encoded reply, and the word that shows the decoder refused it for that
// change and not for something else.
struct Tampering {
    const char* what;
    // Works in place on the encoded sample_character(). The offsets used in the edits hold for
    // that reply only.
    std::function<void(std::vector<uint8_t>&)> edit;
    const char* refusal;  // a word of what the decoder says
};

// Fields near the front are found from the start (mark at 0, kind at 8, mesh size at 9), those of
// the tail from the end, so the notes between need not be measured. A mesh size of 1000 is within
// the bound but more than the bytes left, which gives "cut short"; one past the bound must give
// "above" although its bytes are missing too.
const Tampering tamperings[] = {
    {"another mark", [](auto& b) { b[0] ^= 1; }, "mark"},
    {"an unknown kind", [](auto& b) { b[8] = 7; }, "kind"},
    {"a mesh larger than the bytes", [](auto& b) { put_u32(b, 9, 1000); }, "cut short"},
    {"a mesh larger than the viewer reads",
     [](auto& b) { put_u32(b, 9, static_cast<uint32_t>(import::largest_reply_file + 1)); }, "above"},
    {"more notes than may be",
     [](auto& b) { put_u32(b, notes_count_at(sample_character()), import::most_reply_notes + 1); }, "notes"},
    {"a line break in a note",
     [](auto& b) {
         const std::string marker = "NOTE-ONE";
         const auto at = std::search(b.begin(), b.end(), marker.begin(), marker.end());
         // A failed assertion leaves only this edit. The bytes then stay good, and the test fails
         // again because the decoder takes them.
         ASSERT_NE(at, b.end());
         *at = '\n';
     },
     "control character"},
    {"a C1 control in a note (CSI, U+009B)",
     [](auto& b) {
         const std::string marker = "NOTE-ONE";
         const auto at = std::search(b.begin(), b.end(), marker.begin(), marker.end());
         ASSERT_NE(at, b.end());
         // The two bytes form one valid UTF-8 character and replace two letters, so the note's
         // size still fits. Only the rule about control characters is left to refuse it.
         at[0] = 0xC2;
         at[1] = 0x9B;
     },
     "control character"},
    // The tail: counts, height (8 bytes), clip (4), the clip's name "walk"
    // with its size (8), the way it plays (1), the rate (8) and its line
    // with its size.
    {"a height that is no number",
     [](auto& b) {
         // The bits of a quiet NaN: all exponent bits set and the top fraction bit with them.
         const uint64_t nan = 0x7FF8000000000000u;
         // The height starts 21 bytes before the rate: 8 for itself, 4 for the clip, 8 for the
         // name and its size, 1 for the way of playing. Likewise the clip starts 13 bytes before
         // it (4 + 8 + 1) and the way of playing 1.
         std::memcpy(b.data() + b.size() - rate_tail() - 21, &nan, 8);
     },
     "height"},
    {"a clip below -1", [](auto& b) { put_u32(b, b.size() - rate_tail() - 13, static_cast<uint32_t>(-2)); },
     "clip"},
    {"a way of playing that is neither", [](auto& b) { b[b.size() - rate_tail() - 1] = 2; },
     "way of playing"},
    {"a rate that is no number",
     [](auto& b) {
         // The bits of positive infinity: all exponent bits set and no fraction.
         const uint64_t infinity = 0x7FF0000000000000u;
         std::memcpy(b.data() + b.size() - rate_tail(), &infinity, 8);
     },
     "rate"},
    {"a negative rate",
     [](auto& b) {
         const double negative = -1.0;
         std::memcpy(b.data() + b.size() - rate_tail(), &negative, 8);
     },
     "rate"},
    {"a rate above what can be played",
     [](auto& b) {
         // The very next double above the bound, so an error of one step in the comparison shows.
         // The second argument only gives the direction and has to stay above highest_rate.
         const double fast = std::nextafter(import::highest_rate, 2e3);
         std::memcpy(b.data() + b.size() - rate_tail(), &fast, 8);
     },
     "rate"},
    {"a rate below what can be played",
     [](auto& b) {
         // The next double towards zero, which is still not zero, the value that a reply without a
         // rate carries.
         const double slow = std::nextafter(import::lowest_rate, 0.0);
         std::memcpy(b.data() + b.size() - rate_tail(), &slow, 8);
     },
     "rate"},
};

TEST(WorkerReply, SizesAndValuesOutsideTheirBoundsAreRefused) {
    const std::vector<uint8_t> good = import::encode_reply(sample_character());
    for (const Tampering& tampering : tamperings) {
        SCOPED_TRACE(tampering.what);
        // A fresh copy for each tampering, so that edits do not add up and each refusal has one
        // cause.
        std::vector<uint8_t> bytes = good;
        tampering.edit(bytes);
        WorkerReply back;
        const auto refusal = import::decode_reply(bytes, back);
        // Has to stop the test here, as the next line dereferences the refusal.
        ASSERT_NE(refusal, std::nullopt);
        // Looking for the word makes sure the intended check fired, and not an earlier one that
        // happened to trip over the same bytes.
        EXPECT_NE(refusal->find(tampering.refusal), std::string::npos) << *refusal;
    }

    // A line above its bound, with the bytes all there.
    WorkerReply fault;
    fault.fault = Fault{"m.obj", "", "x"};
    std::vector<uint8_t> bytes = import::encode_reply(fault);
    const size_t long_line = import::largest_reply_line + 1;
    // In a fault the first line's size follows the mark and the kind, at byte 9, and its text
    // starts at byte 13.
    put_u32(bytes, 9, static_cast<uint32_t>(long_line));
    // "m.obj" already supplies 5 bytes, so this brings the text to exactly long_line bytes. The
    // size is then true and nothing is cut short, which leaves the bound as the only reason to
    // refuse.
    bytes.insert(bytes.begin() + 13, long_line - 5, 'a');
    WorkerReply back;
    const auto refusal = import::decode_reply(bytes, back);
    ASSERT_NE(refusal, std::nullopt);
    EXPECT_NE(refusal->find("above"), std::string::npos) << *refusal;
}

TEST(WorkerReply, AnHonestReplyIsNeverRefused) {
    // A file name with a line break and a message longer than a line may
    // be: cut, never inside a UTF-8 character, and made one line.
    std::string message;
    while (message.size() < import::largest_reply_line + 10) {
        message += "\xC3\xA9";  // two bytes each, so the bound falls inside one
    }
    WorkerReply reply;
    // The second string is split after \x9B because a hex escape takes in every hex digit that
    // follows: written in one piece, the 31 would become part of the escape.
    reply.fault = Fault{"a\nb.obj",
                        "\xC2\x9B"
                        "31m\xC2\x80\xC2\x9F\xC2\xA0\xC3\xA9",
                        message};
    WorkerReply back;
    // Raw control characters and overlong lines are refused by the decoder, as the test above
    // shows, so this passes only if the encoder has already replaced and cut them.
    ASSERT_EQ(import::decode_reply(import::encode_reply(reply), back), std::nullopt);
    EXPECT_EQ(back.fault->file, "a?b.obj");
    // Each two-byte control character turns into a single question mark. U+0080 and U+009F are the
    // two ends of the C1 range, and U+00A0 is the first character past it.
    EXPECT_EQ(back.fault->place, "?31m??\xC2\xA0\xC3\xA9");  // C1 controls as C0 ones; U+00A0 on is text
    EXPECT_LE(back.fault->fault.size(), import::largest_reply_line);
    // The message consists of two-byte characters only, so an odd size would mean half a character
    // at the end.
    EXPECT_EQ(back.fault->fault.size() % 2, 0u);
    EXPECT_EQ(back.fault->fault, message.substr(0, back.fault->fault.size()));
}

// The bound falls at every byte of characters of every length: the line
// is cut before the character it falls in.
TEST(WorkerReply, ALineCutAtItsBoundKeepsWholeCharacters) {
    // One character for each length UTF-8 has, from one byte to four.
    for (const std::string character : {"a", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80"}) {
        // The lead shifts the characters against the bound. Four shifts are enough to put it at
        // every position inside the longest character.
        for (size_t lead = 0; lead < 4; ++lead) {
            SCOPED_TRACE(testing::PrintToString(character) + " after " + std::to_string(lead) + " bytes");
            std::string message(lead, 'x');
            // Runs until the message is longer than the bound, so each case really needs a cut.
            while (message.size() <= import::largest_reply_line) {
                message += character;
            }
            WorkerReply reply;
            reply.fault = Fault{"m.obj", "", message};
            WorkerReply back;
            ASSERT_EQ(import::decode_reply(import::encode_reply(reply), back), std::nullopt);
            const std::string& cut = back.fault->fault;
            EXPECT_LE(cut.size(), import::largest_reply_line);
            // One more character would not have fitted. Were the bound 10, with a lead of 2 and
            // characters of 3 bytes, the cut would have to come at 8, since 11 is too many.
            EXPECT_GT(cut.size() + character.size(), import::largest_reply_line)
                << "cut earlier than it must be";
            // What remains after the lead must be whole characters, so a cut inside one leaves a
            // remainder here.
            EXPECT_EQ((cut.size() - lead) % character.size(), 0u);
            EXPECT_EQ(cut, message.substr(0, cut.size()));
        }
    }
}

// ---------------------------------------------------------------------------
// Memory sizes

TEST(ReaderMemory, SizesReadAndSaid) {
    // Suffixes count in powers of 1024, so 3K is 3072, and a bare number is bytes. An empty
    // optional stands for a refused text; 9999999999T is refused because it would need about
    // 1.1e22 bytes, more than 64 bits can hold.
    const struct {
        const char* text;
        std::optional<uint64_t> bytes;
    } sizes[] = {
        {"512M", uint64_t{512} << 20}, {"4g", uint64_t{4} << 30}, {"65536", 65536},
        {"3K", 3072},                  {"2T", uint64_t{2} << 40}, {"", std::nullopt},
        {"M", std::nullopt},           {"12Q", std::nullopt},     {"1.5G", std::nullopt},
        {"-1M", std::nullopt},         {"4GB", std::nullopt},     {"9999999999T", std::nullopt},
    };
    for (const auto& size : sizes) {
        EXPECT_EQ(parse_memory_size(size.text), size.bytes) << size.text;
    }
    // The text uses the largest unit that the size reaches, with at most one decimal: 1023 is
    // short of a KiB and stays in bytes.
    const struct {
        uint64_t bytes;
        const char* text;
    } said[] = {
        {uint64_t{4} << 30, "4 GiB"},
        {(uint64_t{31} << 30) / 4, "7.7 GiB"},  // 7.75, cut
        {uint64_t{256} << 20, "256 MiB"},
        {1023, "1023 bytes"},
        {uint64_t{3} << 40, "3 TiB"},
    };
    for (const auto& size : said) {
        EXPECT_EQ(memory_size_text(size.bytes), size.text) << size.bytes;
    }
}

// ---------------------------------------------------------------------------
// The programs as they are installed

// Runs program with args, stdout and stderr into files beside it; gives
// waitpid's status.
int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& output, pid_t* started = nullptr) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        // The pointers lead into the strings of all, which must not change or go away before execv
        // has used them.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // The descriptor closes itself at exec, while its copies made by dup2 at 1 and 2 stay open.
    // Truncating matters because callers use the same output file for several runs.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the parent's exit handlers and buffered
        // output, which the forked child would otherwise run and write a second time.
        _exit(127);
    }
    ::close(out);
    // With started given, the program is left running and the 0 returned says nothing about it.
    // The caller then has to wait for the process itself.
    if (started) {
        *started = pid;
        return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw status, not the exit code: callers need WIFEXITED before WEXITSTATUS.
    return status;
}

void copy_program(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The folders must be there before the copy. copy_file throws when the target already exists,
    // so each layout needs paths of its own.
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to);
}

// Copies the programs into three folder layouts and runs a real import from each, to see which
// places the tool searches for its reader.
TEST(ReaderProgram, FoundBesideTheToolThenWhereItIsInstalled) {
    const struct {
        const char* layout;
        const char* tool;    // where mode13-tool is, in the scratch folder
        const char* reader;  // where mode13-import-worker is; none when it is missing
    } layouts[] = {
        {"build", "build/mode13-tool", "build/mode13-import-worker"},
        {"installed", "usr/bin/mode13-tool", "usr/bin/" MODE13_READER_FROM_BINDIR "/mode13-import-worker"},
        {"missing", "alone/mode13-tool", nullptr},
    };
    test::TempDir scratch;
    test::write_text(scratch.path / "m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.layout);
        const auto tool = scratch.path / layout.tool;
        copy_program(MODE13_TOOL, tool);
        if (layout.reader) {
            // The installed path steps from the tool's folder to the reader's. Normalizing
            // resolves any ".." in the text alone, so usr/bin/../lib would become usr/lib, and no
            // folders are made for the detour.
            copy_program(MODE13_IMPORT_WORKER, (scratch.path / layout.reader).lexically_normal());
        }
        // A folder for each layout, so that the files of an earlier successful import cannot
        // satisfy the checks of a later one.
        const auto dir = scratch.path / (std::string(layout.layout) + "-character");
        const auto output = scratch.path / "output";
        const int status = run_program(tool, {"import", (scratch.path / "m.obj").string(), dir.string()}, output);
        const std::string said = test::read_text(output);
        ASSERT_TRUE(WIFEXITED(status));
        if (layout.reader) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << said;
            EXPECT_TRUE(std::filesystem::exists(dir / "zembrolt.3ds"));
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            // rfind with position 0 can match only at the very start, so this tests what the
            // message begins with.
            EXPECT_EQ(said.rfind("mode13-import-worker: is neither in ", 0), 0u) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            // An import that fails for want of its reader must not leave the character's folder
            // behind.
            EXPECT_FALSE(std::filesystem::exists(dir));
        }
    }
}

// The reader whose arguments hold text, with its process group; none when
// there is no such process or it has ended.
std::optional<test::ProcessSeen> reader_running(const std::string& text) {
    // Both texts are needed: the tool's own command line names the model as well, and other
    // readers may be running on the machine.
    for (const test::ProcessSeen& process : test::processes()) {
        // A zombie has ended, whoever reaps it.
        if (process.command.find("mode13-import-worker") != std::string::npos &&
            process.command.find(text) != std::string::npos && process.state != 'Z') {
            return process;
        }
    }
    return std::nullopt;
}

TEST(ReaderProgram, RunsInAGroupOfItsOwnAndEndsWithTheTool) {
    test::TempDir scratch;
    // The path lies in this test's scratch folder, which tells this reader apart from those of
    // other tests.
    const auto model = scratch.path / "endless.ply";
    test::write_text(model, "ply\nformat ascii 1.0\n");  // never read to its end
    pid_t tool = 0;
    // The limit of 600 seconds is far longer than the waits below, so the reader's own time limit
    // cannot be what ends it. Passing &tool makes run_program return while the tool still runs.
    run_program(MODE13_TOOL, {"import", model.string(), (scratch.path / "out").string(), "--reader-seconds", "600"},
                scratch.path / "output", &tool);
    std::optional<test::ProcessSeen> reader;
    // Looks every 10 ms, up to 2000 times, so a reader has about 20 seconds to appear.
    for (int tries = 0; tries < 2000 && !reader; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reader = reader_running(model.string());
    }
    ASSERT_TRUE(reader) << "no model reader started";
    // A process whose group number is its own pid leads that group, so signals sent to the tool's
    // group do not reach it.
    EXPECT_EQ(reader->group, reader->pid);

    ::kill(tool, SIGKILL);
    int status = 0;
    ::waitpid(tool, &status, 0);
    // SIGKILL cannot be caught, so the tool had no chance to stop its reader. The reader has to
    // end without the tool's help.
    bool ended = false;
    // The reader is not a child of this test and cannot be waited for with waitpid, so the process
    // list is polled instead, again for about 20 seconds.
    for (int tries = 0; tries < 2000 && !ended; ++tries) {
        ended = !reader_running(model.string());
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(ended) << "the model reader outlived the tool";
    // Keeps a failed test from leaving a reader running behind it.
    if (!ended) {
        ::kill(reader->pid, SIGKILL);
    }
}

}  // namespace
}  // namespace mode13
