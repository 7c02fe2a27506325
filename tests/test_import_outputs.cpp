// mode13-tool import puts its three files in place together or not at all:
// a failure on the last one gives the folder its old files back, a signal
// leaves one whole character, and imports into one folder at once never
// mix their files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "tests/test_support.h"
#include "tests/tool_process.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

const char* const character_files[] = {"zembrolt.3ds", "zembrolt.vue", "title2.pcx"};

// A character's three files by name.
using Character = std::map<std::string, std::vector<uint8_t>>;

Character read_character(const fs::path& dir) {
    Character c;
    for (const char* name : character_files) {
        c[name] = test::read_file(dir / name);
    }
    return c;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

const std::set<std::string> just_the_three{"title2.pcx", "zembrolt.3ds", "zembrolt.vue"};

// Which of the known characters each file of dir comes from: one name when
// all three come from the same, else the names file by file.
std::string origin(const fs::path& dir, const std::map<std::string, Character>& known) {
    const Character here = read_character(dir);
    std::string each, first;
    bool same = true;
    for (const char* name : character_files) {
        std::string from = "unknown";
        for (const auto& [who, files] : known) {
            if (files.at(name) == here.at(name)) {
                from = who;
            }
        }
        first = first.empty() ? from : first;
        same = same && from == first && from != "unknown";
        each += std::string(each.empty() ? "" : ", ") + name + " from " + from;
    }
    return same ? first : each;
}

// Two small models that make different meshes and scripts, each with a
// picture of its own colour.
class ImportTogether : public testing::Test {
protected:
    void SetUp() override {
        test::write_text(model("a"), "o alpha\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        test::write_text(model("b"), "o beta\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
        write_ppm(picture("a"), {255, 0, 0});
        write_ppm(picture("b"), {0, 0, 255});
        for (const char* who : {"a", "b"}) {
            const fs::path made = scratch.path / (std::string("made-") + who);
            ASSERT_EQ(test::run_tool_output(args(who, made)).status, 0);
            known[who] = read_character(made);
        }
        ASSERT_EQ(test::run_tool({"demo", (scratch.path / "demo").string()}), 0);
        known["demo"] = read_character(scratch.path / "demo");
        ASSERT_TRUE(known["a"] != known["b"]);
    }

    fs::path model(const char* who) { return scratch.path / (std::string(who) + ".obj"); }
    fs::path picture(const char* who) { return scratch.path / (std::string(who) + ".ppm"); }

    static void write_ppm(const fs::path& path, std::vector<uint8_t> colour) {
        std::string text = "P6\n2 2\n255\n";
        for (int i = 0; i < 4; ++i) {
            text.append(colour.begin(), colour.end());
        }
        test::write_text(path, text);
    }

    std::vector<std::string> args(const char* who, const fs::path& dir) {
        return {"import", model(who).string(), dir.string(), "--picture", picture(who).string()};
    }

    // A folder holding the demo character.
    fs::path demo_folder(const char* name) {
        const fs::path dir = scratch.path / name;
        EXPECT_EQ(test::run_tool({"demo", dir.string()}), 0);
        return dir;
    }

    test::TempDir scratch;
    std::map<std::string, Character> known;
};

// Sets or clears a file's immutable flag; false where the file system or
// the rights do not allow it.
bool set_immutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return done;
}

TEST_F(ImportTogether, WriteFailuresNameTheirReasonAndLeaveTheFolderAsItWas) {
    // The last file cannot be replaced: the two already renamed get their
    // old files back.
    const fs::path dir = demo_folder("character");
    if (!set_immutable(dir / "title2.pcx", true)) {
        GTEST_SKIP() << "a file cannot be made immutable here (needs root and ext4, xfs, btrfs or the like)";
    }
    struct Mutable {
        fs::path path;
        ~Mutable() { set_immutable(path, false); }
    } restore{dir / "title2.pcx"};
    test::ToolRun run = test::run_tool_output(args("a", dir));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, (dir / "title2.pcx").string() + ": cannot be written: Operation not permitted\n");
    EXPECT_EQ(origin(dir, known), "demo");
    EXPECT_EQ(names_in(dir), just_the_three);

    // A folder that cannot be made says why, and nothing is made.
    test::write_text(scratch.path / "plain", "a file");
    run = test::run_tool_output(args("a", scratch.path / "plain/inside"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, (scratch.path / "plain/inside").string() + ": cannot be made a folder: Not a directory\n");
    EXPECT_EQ(test::read_text(scratch.path / "plain"), "a file");
}

TEST_F(ImportTogether, LinksInTheFolderStayAndTheirFilesAreReplaced) {
    const fs::path dir = demo_folder("character");
    fs::create_directory(scratch.path / "shared");
    fs::rename(dir / "zembrolt.3ds", scratch.path / "shared/mesh.3ds");
    fs::create_symlink("../shared/mesh.3ds", dir / "zembrolt.3ds");
    ASSERT_EQ(test::run_tool_output(args("a", dir)).status, 0);
    EXPECT_EQ(fs::read_symlink(dir / "zembrolt.3ds"), "../shared/mesh.3ds");
    EXPECT_EQ(origin(dir, known), "a");
    EXPECT_EQ(names_in(dir), just_the_three);
    EXPECT_EQ(names_in(scratch.path / "shared"), std::set<std::string>{"mesh.3ds"});
}

// Waits until ready() holds, for at most a minute.
bool wait_until(const std::function<bool()>& ready) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The model reader the tool runs, once it runs (its program started).
std::optional<test::ProcessSeen> reader_of(pid_t tool) {
    for (const test::ProcessSeen& process : test::processes()) {
        if (process.parent == tool && process.command.find("mode13-import-worker") != std::string::npos) {
            return process;
        }
    }
    return std::nullopt;
}

// A signal while the reader is stuck in a model that never ends, or while
// the tool writes its files into a reader that does not read (a picture
// given as a FIFO is refused at once, so the reader never waits for one):
// the tool ends by the signal at once, says nothing, leaves the folder as
// it was with no temporary in it, and leaves no process behind (the reader
// and its group killed and waited for).
TEST_F(ImportTogether, SignalAtEachMomentEndsTheRunAndLeavesNothingBehind) {
    const fs::path dir = demo_folder("character");

    // A PLY header that never ends: the reader never comes back.
    const fs::path endless = scratch.path / "endless.ply";
    test::write_text(endless, "ply\nformat ascii 1.0\n");
    // A picture of noise makes a PCX of tens of KiB, more than the pipe
    // holds; the folder's picture is a FIFO whose reader never reads.
    const fs::path noise = scratch.path / "noise.ppm";
    std::string ppm = "P6\n320 200\n255\n";
    uint32_t state = 12345;
    for (int i = 0; i < 320 * 200 * 3; ++i) {
        state = state * 1103515245u + 12345u;
        ppm.push_back(static_cast<char>(state >> 24));
    }
    test::write_text(noise, ppm);
    const fs::path stalled = demo_folder("stalled");
    fs::remove(stalled / "title2.pcx");
    ASSERT_EQ(::mkfifo((stalled / "title2.pcx").c_str(), 0644), 0);
    const int stalled_reader = ::open((stalled / "title2.pcx").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(stalled_reader, 0);
    const int pipe_size = ::fcntl(stalled_reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(pipe_size, 0);

    struct Moment {
        const char* what;
        fs::path dir;
        std::vector<std::string> args;
        std::function<bool(const test::ToolProcess&)> reached;
        bool reader_runs;  // the signal comes while the model reader runs
    };
    const Moment moments[] = {
        {"reader stuck in the model",
         dir,
         {"import", endless.string(), dir.string(), "--reader-seconds", "600"},
         [&](const test::ToolProcess& tool) { return reader_of(tool.pid).has_value(); },
         true},
        {"files being written",
         stalled,
         {"import", model("a").string(), stalled.string(), "--picture", noise.string()},
         [&](const test::ToolProcess&) {
             // The pipe is full: the tool is inside its write of the picture.
             int queued = 0;
             return ::ioctl(stalled_reader, FIONREAD, &queued) == 0 && queued >= pipe_size;
         },
         false},
    };
    for (const Moment& moment : moments) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(moment.what) + ", " + strsignal(signal));
            const std::map<std::string, std::vector<uint8_t>> before{
                {"zembrolt.3ds", test::read_file(moment.dir / "zembrolt.3ds")},
                {"zembrolt.vue", test::read_file(moment.dir / "zembrolt.vue")}};
            test::LeftBehind left_behind;
            test::ToolProcess process = test::start_tool(moment.args, scratch.path / "errors.txt");
            ASSERT_TRUE(wait_until([&] { return moment.reached(process); })) << "the moment never came";
            const std::optional<test::ProcessSeen> reader = reader_of(process.pid);
            if (moment.reader_runs) {
                ASSERT_TRUE(reader);
            }
            ::kill(process.pid, signal);
            const test::ToolEnd end = test::wait_tool(process);
            EXPECT_EQ(end.signal, signal) << "status " << end.status;
            EXPECT_EQ(test::read_text(scratch.path / "errors.txt"), "");
            EXPECT_EQ(names_in(moment.dir), just_the_three);
            for (const auto& [name, bytes] : before) {
                EXPECT_TRUE(test::read_file(moment.dir / name) == bytes) << name << " changed";
            }
            EXPECT_EQ(left_behind.collect(), std::vector<std::string>{});
            if (reader) {
                EXPECT_EQ(::kill(-reader->group, 0), -1) << "the reader's process group is still there";
            }
            // Whatever the stalled reader's pipe holds goes before the next run.
            while (test::read_from(stalled_reader, 65536).size() > 0) {
            }
        }
    }
    EXPECT_EQ(origin(dir, known), "demo");
    EXPECT_TRUE(fs::is_fifo(stalled / "title2.pcx"));
    ::close(stalled_reader);
}

TEST_F(ImportTogether, SignalAtAnyMomentLeavesOneWholeCharacter) {
    const fs::path dir = demo_folder("character");
    std::string before = "demo";
    for (int run = 0; run < 40; ++run) {
        const char* who = run % 2 == 0 ? "a" : "b";
        SCOPED_TRACE("run " + std::to_string(run) + ", importing " + who + " over " + before);
        test::ToolProcess process = test::start_tool(args(who, dir), scratch.path / "errors.txt");
        // From at once to after the import is done, a millisecond later each run.
        std::this_thread::sleep_for(std::chrono::microseconds(1500 * run));
        ::kill(process.pid, SIGTERM);
        const test::ToolEnd end = test::wait_tool(process);
        const std::string now = origin(dir, known);
        // Ended by the signal only with the old character back; once the
        // new one is in, the run ends as a whole one.
        if (end.signal == SIGTERM) {
            EXPECT_EQ(now, before);
        } else {
            EXPECT_EQ(end.status, 0);
            EXPECT_EQ(now, who);
        }
        EXPECT_EQ(names_in(dir), just_the_three);
        before = now;
    }
}

// Started under nohup, the tool's model reader ignores a hang-up as the
// tool does: one that reaches the reader's group does not end the import.
TEST_F(ImportTogether, ReaderKeepsAnIgnoredHangUpIgnored) {
    const fs::path endless = scratch.path / "endless.ply";
    test::write_text(endless, "ply\nformat ascii 1.0\n");
    test::ToolProcess process = test::start_tool(
        {"import", endless.string(), (scratch.path / "made").string(), "--reader-seconds", "600"},
        scratch.path / "errors.txt", false, true);
    std::optional<test::ProcessSeen> reader;
    ASSERT_TRUE(wait_until([&] { return (reader = reader_of(process.pid)).has_value(); }))
        << "no reader came";
    // The signals the reader ignores, as a mask in hex, bit n - 1 for signal n.
    std::string ignored;
    const std::string status = test::read_text("/proc/" + std::to_string(reader->pid) + "/status");
    if (const size_t at = status.find("\nSigIgn:"); at != std::string::npos) {
        ignored = status.substr(at + 8, status.find('\n', at + 1) - at - 8);
    }
    ASSERT_FALSE(ignored.empty());
    const unsigned long long mask = std::stoull(ignored, nullptr, 16);
    EXPECT_NE(mask & (1ull << (SIGHUP - 1)), 0u) << "the reader takes SIGHUP again";
    // A hang-up of the terminal's whole session: both go on.
    ::kill(process.pid, SIGHUP);
    ::kill(-reader->group, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(::waitpid(process.pid, nullptr, WNOHANG), 0) << "the tool ended on an ignored hang-up";
    const auto still = reader_of(process.pid);
    EXPECT_TRUE(still && still->state != 'Z') << "the reader ended on an ignored hang-up";
    ::kill(process.pid, SIGTERM);
    const test::ToolEnd end = test::wait_tool(process);
    EXPECT_EQ(end.signal, SIGTERM);
}

// A signal sent as soon as the last of the three files has been renamed
// into place lands while the group is completed or the run is ending: the
// new character is in, so the run ends with status 0, not as interrupted.
TEST_F(ImportTogether, SignalAfterTheLastRenameEndsTheRunAsAWholeOne) {
    const fs::path dir = demo_folder("character");
    for (int run = 0; run < 10; ++run) {
        const char* who = run % 2 == 0 ? "a" : "b";
        SCOPED_TRACE("run " + std::to_string(run) + ", importing " + who);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO), 0);
        test::ToolProcess process = test::start_tool(args(who, dir), scratch.path / "errors.txt");
        bool renamed = false;
        alignas(inotify_event) char events[4096];
        while (!renamed) {
            pollfd ready{watch, POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 60000), 1) << "no rename came";
            const ssize_t got = ::read(watch, events, sizeof events);
            ASSERT_GT(got, 0);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                renamed = renamed || (event->len > 0 && std::string(event->name) == "title2.pcx");
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::kill(process.pid, SIGTERM);
        const test::ToolEnd end = test::wait_tool(process);
        ::close(watch);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.status, 0) << test::read_text(scratch.path / "errors.txt");
        EXPECT_EQ(origin(dir, known), who);
        EXPECT_EQ(names_in(dir), just_the_three);
    }
}

// Two imports into one folder at once, 300 times: after each pair the
// folder holds one whole character, never files of both.
TEST_F(ImportTogether, ThreeHundredPairsAtOnceNeverMixTheirFiles) {
    const fs::path dir = scratch.path / "together";
    std::map<std::string, int> outcomes;
    for (int pair = 0; pair < 300; ++pair) {
        test::ToolProcess first = test::start_tool(args("a", dir), scratch.path / "errors-a.txt");
        test::ToolProcess second = test::start_tool(args("b", dir), scratch.path / "errors-b.txt");
        const test::ToolEnd a = test::wait_tool(first);
        const test::ToolEnd b = test::wait_tool(second);
        ASSERT_EQ(a.status, 0) << "pair " << pair << ": " << test::read_text(scratch.path / "errors-a.txt");
        ASSERT_EQ(b.status, 0) << "pair " << pair << ": " << test::read_text(scratch.path / "errors-b.txt");
        const std::string now = origin(dir, known);
        ASSERT_TRUE(now == "a" || now == "b") << "pair " << pair << ": " << now;
        ASSERT_EQ(names_in(dir), just_the_three) << "pair " << pair;
        outcomes[now] += 1;
    }
    RecordProperty("last_was_a", outcomes["a"]);
    RecordProperty("last_was_b", outcomes["b"]);
}

}  // namespace
}  // namespace mode13
