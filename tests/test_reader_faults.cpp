// mode13-tool import at the edges of its model reader: files it must not
// wait for, messages that must fit one line, readers that misbehave. Each
// case ends in one line and status 1, with DIR as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/viewer.h"
#include "import/from_assimp.h"
#include "import/placement.h"
#include "import/worker_protocol.h"
#include "tests/test_support.h"
#include "tests/tool_process.h"
#include "tools/commands.h"
#include "tools/model_reader.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// OBJ counts vertices from 1. The text begins with its own first line, so other OBJ lines can be
// put in front of it.
const std::string one_triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// The tool's run with its reader bounded well below the default, so that
// a reader that waits fails the test in seconds.
test::ToolRun import_into(const fs::path& model, const fs::path& dir, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"import", model.string(), dir.string(), "--reader-seconds", "20"};
    args.insert(args.end(), more.begin(), more.end());
    return test::run_tool_output(args);
}

// Compares the whole of stderr, so a second line or a missing newline fails as well. dir must not
// exist before the run, or the last check means nothing.
void expect_one_line_refusal(const test::ToolRun& run, const std::string& line, const fs::path& dir) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, line + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir)) << "DIR was made";
}

TEST(ReaderFiles, NoFileIsWaitedForThatIsNotARegularOne) {
    struct Case {
        const char* what;
        const char* model_text;  // the model, an OBJ; empty: the model is the FIFO itself
        const char* fifo;        // the file made a FIFO
        std::vector<std::string> options;
    };
    // "plain" stands for the triangle alone; any other text is put in front of it. The skin's FIFO
    // is also named as the background, so both options lead to the same file and the same message.
    const Case cases[] = {
        {"the model", "", "m.obj", {}},
        {"the picture", "plain", "picture.png", {"--picture", "picture.png"}},
        {"the skin", "plain", "skin.png", {"--skin", "skin.png", "--background", "skin.png"}},
        {"a material library", "mtllib m.mtl\nusemtl a\n", "m.mtl", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        const fs::path model = scratch.path / "m.obj";
        // For the first case the model is left unwritten, because the FIFO takes the same path and
        // mkfifo fails where a file already exists.
        if (*c.model_text) {
            test::write_text(
                model, std::string(c.model_text) == "plain" ? one_triangle : c.model_text + one_triangle);
        }
        const fs::path fifo = scratch.path / c.fifo;
        // Opening a FIFO for reading blocks until someone opens it for writing, and here nobody
        // does. A reader that opened it without looking at its type would hang until its time ran
        // out and give another message.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
        std::vector<std::string> options;
        for (const std::string& option : c.options) {
            // Only the picture names become paths in the scratch folder; the option words pass
            // through unchanged.
            options.push_back(option.ends_with(".png") ? (scratch.path / option).string() : option);
        }
        const fs::path dir = scratch.path / "out";
        expect_one_line_refusal(import_into(model, dir, options), fifo.string() + ": is not a regular file",
                                dir);
    }
}

TEST(ReaderLines, AssimpsMessageFitsOneLineWithItsPlaceAndItsFault) {
    const std::string quoted(70000, 'z');
    struct Case {
        std::string message;
        std::string line;
    };
    // The text is 319 bytes: 8 in front, 300 letters and 11 at the end. The expected line keeps
    // the first 80 and the last 75 with " ... " between them, 160 in all, so both the place and
    // the fault survive.
    const std::string long_text = "Line 2: " + std::string(300, 'a') + " at the end";
    // The cases cover a long quote cut down inside its marks, a line break turned into a space
    // with the one at the end dropped, a short quote left alone, and a long text without quotes
    // cut in the middle.
    const Case cases[] = {
        {"Cannot parse string \"" + quoted + "\" as a real number: does not start with digit",
         "Cannot parse string \"zzzzzzzzzzzzzzzzzzzzzzzz...\" as a real number: does not start with digit"},
        {"OFF: two\nlines\r\n", "OFF: two lines"},
        {"short \"quote\" kept", "short \"quote\" kept"},
        {long_text, long_text.substr(0, 80) + " ... " + long_text.substr(long_text.size() - 75)},
        // The cut of a quote never falls inside a character.
        {"\"" + std::string(23, 'x') + "\xC3\xA9\xC3\xA9\"", "\"" + std::string(23, 'x') + "\xC3\xA9...\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(import::screen_line(c.message), c.line);
    }
    std::string accents;
    // Each of the 200 characters is two bytes long, so a cut made by bytes alone could split one.
    for (int i = 0; i < 200; ++i) {
        accents += "\xC3\xA9";
    }
    const std::string cut = import::screen_line("Line 9: " + accents + " end");
    EXPECT_LE(cut.size(), 170u);
    EXPECT_TRUE(cut.starts_with("Line 9: ")) << cut;
    EXPECT_TRUE(cut.ends_with(" end")) << cut;
    // Taking away the ASCII parts that must remain leaves only bytes of the accents. They come in
    // pairs, so an odd count means that half of one was left behind.
    EXPECT_EQ((cut.size() - std::string("Line 9:  ...  end").size()) % 2, 0u)
        << "a character was cut: " << cut;

    // Through the tool: the model's name, then assimp's message, one line.
    test::TempDir scratch;
    const fs::path model = scratch.path / "m.ply";
    // The header promises one vertex with a float x, and the data is 70000 letters instead. Any
    // message that quotes them has to be shortened before it is printed.
    test::write_text(
        model, "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n" + quoted + "\n");
    const test::ToolRun run = import_into(model, scratch.path / "out");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with(model.string() + ": assimp cannot read it: ")) << run.err;
    EXPECT_LE(run.err.size(), model.string().size() + 200) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

TEST(ReaderLines, NamesHoldNoControlsATerminalObeys) {
    // The characters U+0080 to U+009F are controls that UTF-8 writes as two bytes, and one
    // underscore replaces both. The "csi" literal is split because a hex escape takes every hex
    // digit that follows: unsplit, it would swallow the 31.
    const struct {
        const char* name;
        const char* fitted;
    } names[] = {
        {"bell\x07", "bell_"},
        {"del\x7F", "del_"},
        {"csi\xC2\x9B"
         "31m",
         "csi_31m"},                                       // U+009B
        {"\xC2\x80\xC2\x85\xC2\x9F", "___"},               // U+0080, U+0085, U+009F
        {"nbsp\xC2\xA0\xC3\xA9", "nbsp\xC2\xA0\xC3\xA9"},  // U+00A0 on are text
        {"cut\xC2", "cut\xC2"},                            // a byte that is no character stays as it is
    };
    std::vector<std::string> given;
    for (const auto& name : names) {
        given.push_back(name.name);
    }
    const std::vector<std::string> fitted = import::fitted_names(given);
    ASSERT_EQ(fitted.size(), given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        // PrintToString writes the control characters as escapes, so a failure does not send them
        // raw to the terminal.
        EXPECT_EQ(fitted[i], names[i].fitted) << testing::PrintToString(given[i]);
    }
}

// A PNG whose header asks for 30000 x 30000 pixels, with almost no data.
std::vector<uint8_t> huge_png() {
    // PNG stores its numbers with the highest byte first: 30000 is 0x7530 and goes out as 00 00 75
    // 30.
    const auto big_endian = [](std::vector<uint8_t>& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    };
    const auto chunk = [&](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
        // The length counts the data alone, while the checksum covers the type and the data. That
        // is why checked starts with the four letters of the type.
        big_endian(out, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> checked(type, type + 4);
        checked.insert(checked.end(), data.begin(), data.end());
        out.insert(out.end(), checked.begin(), checked.end());
        // CRC-32 worked out bit by bit, starting from all ones and inverted at the end. 0 - (crc &
        // 1) is all ones when the low bit is set and zero otherwise, so it switches the polynomial
        // on or off without a branch. With correct checksums a decoder has no damaged chunk to
        // complain of before it comes to the size.
        uint32_t crc = 0xFFFFFFFFu;
        for (const uint8_t byte : checked) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        big_endian(out, ~crc);
    };
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    // Width, then height. At one byte a pixel the picture needs 900,000,000 bytes, far over the
    // 64M the test allows.
    big_endian(header, 30000);
    big_endian(header, 30000);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});  // one zero byte
    chunk(png, "IEND", {});
    return png;
}

TEST(ReaderLines, AnImageThatNeedsMoreMemoryThanTheLimitSaysSo) {
#ifdef MODE13_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's build sets no limit on the reader's allocations";
#endif
    test::TempDir scratch;
    const fs::path model = scratch.path / "m.obj", picture = scratch.path / "huge.png";
    test::write_text(model, one_triangle);
    test::write_file(picture, huge_png());
    const fs::path dir = scratch.path / "out";
    expect_one_line_refusal(
        import_into(model, dir, {"--picture", picture.string(), "--reader-memory", "64M"}),
        picture.string() + ": cannot be read as an image: there is not memory enough to decode it", dir);
}

// ---------------------------------------------------------------------------
// Readers that misbehave: shell scripts in the reader's place.

// Runs the import in this process with script as its model reader; gives
// the status and what it said on stderr.
test::ToolRun import_with_reader(const fs::path& scratch, const std::string& script,
                                 const std::vector<std::string>& more = {}) {
    const fs::path reader = scratch / "reader";
    test::write_text(reader, "#!/bin/sh\n" + script);
    // The script must be executable to be started as a program.
    fs::permissions(reader, fs::perms::owner_all);
    test::write_text(scratch / "m.obj", one_triangle);
    std::vector<std::string> args{
        "mode13-tool",      "import", (scratch / "m.obj").string(), (scratch / "out").string(),
        "--reader-seconds", "30"};
    args.insert(args.end(), more.begin(), more.end());
    // These pointers lead into the strings of args, so args must not change between here and the
    // end of tool_main.
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    // The reader program is a setting of the whole process. It is put back below, after the run,
    // or later tests would start this script instead of the real reader.
    set_model_reader_program(reader);
    test::ToolRun run;
    testing::internal::CaptureStderr();
    run.status = tool_main(static_cast<int>(argv.size()), argv.data());
    run.err = testing::internal::GetCapturedStderr();
    set_model_reader_program(MODE13_IMPORT_WORKER);
    return run;
}

// The processes whose arguments hold marker, zombies too; each is killed.
std::vector<std::string> left_running(const std::string& marker) {
    std::vector<std::string> left;
    for (const test::ProcessSeen& process : test::processes()) {
        // The test's own process is left out, so it can neither be reported nor killed.
        if (process.command.find(marker) != std::string::npos && process.pid != ::getpid()) {
            // The line is built before the kill, so it shows the state in which the process was
            // found. Killing it keeps a failed case from leaving sleepers behind.
            left.push_back(process.command + " (state " + process.state + ", parent " +
                           std::to_string(process.parent) + ")");
            ::kill(process.pid, SIGKILL);
        }
    }
    return left;
}

TEST(MisbehavingReaders, NothingTheyStartOutlivesThem) {
    struct Case {
        const char* what;
        const char* script;  // SLEEPER stands for a sleep that marks the processes the reader starts
        const char* said;    // what the tool says after the model's name
    };
    // A background sleeper inherits descriptor 3, so the reply has no end of file while it lives;
    // 3>&- closes it for the sleeper. setsid takes a process out of the reader's session and
    // group, where a signal to the group does not reach it. The short sleep gives that session
    // time to start its own sleepers. $$ is the shell's own process id, so the script crashes
    // itself.
    const Case cases[] = {
        {"a sleeper holding the reply open, then no reply", "SLEEPER &\nexit 0\n",
         "the model reader sent a reply that is not one: cut short in its mark at byte 0"},
        {"a sleeper apart from the reply, then a status", "SLEEPER 3>&- &\nexit 5\n",
         "the model reader stopped with status 5"},
        {"a sleeper in a session of its own", "setsid SLEEPER &\nexit 5\n",
         "the model reader stopped with status 5"},
        {"a session whose sleepers start sleepers",
         "setsid sh -c 'SLEEPER & SLEEPER & wait' &\nsleep 0.2\nexit 5\n",
         "the model reader stopped with status 5"},
        {"a sleeper left as the reader crashes", "SLEEPER &\nkill -SEGV $$\n",
         "the model reader crashed (segmentation fault)"},
    };
    // A child of the tests' own, which the tool must leave alone.
    const pid_t own = ::fork();
    if (own == 0) {
        ::pause();
        _exit(0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        // The marker ends in the index of the case, 4711.0 for the first, so a process left by one
        // case is not taken for another's.
        const std::string marker = "4711." + std::to_string(&c - cases);  // seconds no other sleep sleeps
        std::string script = c.script;
        // Replaces one occurrence at a time until none is left. The loop ends because the new text
        // does not contain the word again.
        for (size_t at; (at = script.find("SLEEPER")) != std::string::npos;) {
            script.replace(at, 7, "sleep " + marker);
        }
        const test::ToolRun run = import_with_reader(scratch.path, script);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, (scratch.path / "m.obj").string() + ": " + c.said + "\n");
        // Comparing with an empty list, rather than asking for emptiness, makes a failure print
        // the processes that were found.
        EXPECT_EQ(left_running("sleep " + marker), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(scratch.path / "out"));
    }
    // With WNOHANG a result of 0 means that the child exists and is still running. It would be the
    // child's id if it had died and -1 if someone had already waited for it.
    EXPECT_EQ(::waitpid(own, nullptr, WNOHANG), 0) << "the tests' own child was reaped";
    ::kill(own, SIGKILL);
    ::waitpid(own, nullptr, 0);
}

TEST(MisbehavingReaders, AReplyIsBoundedByTheReadersMemory) {
    // The script sends 70,000,000 zero bytes, and 64 MiB are 67,108,864. The refusal must name the
    // size, not the content, although zeros are no valid reply either.
    test::TempDir scratch;
    // More than the limit, far less than the largest reply of all.
    const test::ToolRun run =
        import_with_reader(scratch.path, "head -c 70000000 /dev/zero >&3\n", {"--reader-memory", "64M"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, (scratch.path / "m.obj").string() +
                           ": the model reader sent a reply of more than 64 MiB, the memory it may use\n");
    EXPECT_FALSE(fs::exists(scratch.path / "out"));
}

// A reply of the demo's character with one file changed, sent by a reader
// that is not ours: the tool takes the three files as the viewer would.
TEST(MisbehavingReaders, FilesTheViewerRefusesLeaveTheFolderAsItWas) {
    test::TempDir demo;
    ASSERT_EQ(test::run_tool({"demo", demo.path.string()}), 0);
    const auto mesh = test::read_file(demo.path / "zembrolt.3ds");
    const std::string script = test::read_text(demo.path / "zembrolt.vue");
    const auto picture = test::read_file(demo.path / "title2.pcx");
    // An empty optional means that the character loaded. Loading fills character_scene, which is
    // shared by the whole process; the true numbers of objects and faces are counted from it, and
    // it is reset before the cases run.
    ASSERT_EQ(load_character(demo.path), std::nullopt);
    size_t objects = 0, faces = 0;
    for (const MeshObject* object = character_scene.get(); object; object = object->next.get()) {
        ++objects;
        faces += object->faces.size();
    }
    character_scene.reset();
    struct Case {
        const char* what;
        std::function<void(import::ImportedCharacter&)> change;
        const char* said;  // empty: taken
    };
    // The first case changes nothing and shows that the reply is good before the others spoil it.
    // Adding to faces alters only the number the reader claims, not the mesh. The script cut
    // before "frame 2" keeps frames 0 and 1. A PCX of 256 colours ends in a marker byte and 256
    // times three bytes of palette, 769 together.
    const Case cases[] = {
        {"the demo's own", [](import::ImportedCharacter&) {}, ""},
        {"a mesh cut in its header", [](import::ImportedCharacter& c) { c.mesh.resize(3); },
         "the model reader made a zembrolt.3ds the viewer refuses: it holds 0 objects and 0 faces where the "
         "reader "
         "says "},
        {"a mesh whose chunk is shorter than its header",
         [](import::ImportedCharacter& c) {
             // Two chunk headers of six bytes, an identifier and then a length with its lowest
             // byte first. The outer one claims 12 bytes, the whole array; the inner one starts at
             // byte 6 and claims 0, less than its own header.
             c.mesh.assign({0x4D, 0x4D, 12, 0, 0, 0, 2, 0, 0, 0, 0, 0});
         },
         "the model reader made a zembrolt.3ds the viewer refuses: byte 6: chunk length 0 is below the 6 "
         "bytes of its "
         "header"},
        {"a face fewer than said", [](import::ImportedCharacter& c) { c.faces += 1; },
         "the model reader made a zembrolt.3ds the viewer refuses: it holds 15 objects and "},
        {"a script without its frames",
         [](import::ImportedCharacter& c) { c.script = c.script.substr(0, c.script.find("frame 2\n")); },
         "the model reader made a zembrolt.vue the viewer refuses: "},
        {"a picture without its palette",
         [](import::ImportedCharacter& c) { c.picture.resize(c.picture.size() - 769); },
         "the model reader made a title2.pcx the viewer refuses: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        import::WorkerReply reply;
        // The reply is built anew from the demo's files in each round, so one case's change does
        // not carry over to the next.
        reply.character.mesh = mesh;
        reply.character.script = script;
        reply.character.picture = picture;
        reply.character.clip = -1;
        reply.character.objects = objects;
        reply.character.faces = faces;
        c.change(reply.character);
        test::write_file(scratch.path / "reply", import::encode_reply(reply));
        // The folder holds another character already.
        ASSERT_EQ(test::run_tool({"demo", (scratch.path / "out").string()}), 0);
        // The extra newline tells the old script from the one in the reply. If the reply is taken,
        // the file loses the newline; after a refusal it must still be there.
        test::write_text(scratch.path / "out" / "zembrolt.vue", script + "\n");
        const test::ToolRun run =
            import_with_reader(scratch.path, "cat '" + (scratch.path / "reply").string() + "' >&3\n");
        if (!*c.said) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(test::read_text(scratch.path / "out" / "zembrolt.vue"), script);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        // said is only the beginning of the message, so the rest may vary with the details; the
        // count below still holds it to one line.
        const std::string start = (scratch.path / "m.obj").string() + ": " + c.said;
        EXPECT_TRUE(run.err.starts_with(start)) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(test::read_text(scratch.path / "out" / "zembrolt.vue"), script + "\n");
        EXPECT_EQ(test::read_file(scratch.path / "out" / "zembrolt.3ds"), mesh);
        EXPECT_EQ(test::read_file(scratch.path / "out" / "title2.pcx"), picture);
    }
}

}  // namespace
}  // namespace mode13
