// Where mode13-tool render writes its frames, as users point it: files,
// links, pipes, devices, sockets, standard output, a folder it may not
// write, a full file system; and what a signal or a reader that goes away
// leaves behind. Each case checks the bytes the reader got, what the path
// is afterwards and the status.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "math/screen.h"
#include "outputs/frame_folder.h"
#include "outputs/interrupt.h"
#include "outputs/output_file.h"
#include "tests/test_support.h"
#include "tests/tool_process.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// Every entry under dir, with its kind, so that a temporary left behind or
// a path that changed kind shows.
std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        names.insert(item.path().lexically_relative(dir).string());
    }
    return names;
}

struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Reads what the tool writes into a pipe, a FIFO or a socket, on a thread
// of its own, until the writer closes it.
class Reader {
public:
    // The read end of a pipe, which the reader closes.
    static std::unique_ptr<Reader> of_descriptor(int fd) {
        auto reader = std::make_unique<Reader>();
        reader->thread_ = std::thread([r = reader.get(), fd] {
            r->got_ = test::read_from(fd);
            ::close(fd);
        });
        return reader;
    }
    // A FIFO, opened for reading on the thread (which waits for a writer).
    static std::unique_ptr<Reader> of_fifo(const fs::path& path) {
        auto reader = std::make_unique<Reader>();
        reader->release_ = [path] {
            // A writer of our own lets a reader that is still waiting go.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        };
        reader->thread_ = std::thread([r = reader.get(), path] {
            const int fd = ::open(path.c_str(), O_RDONLY);
            r->got_ = test::read_from(fd);
            ::close(fd);
        });
        return reader;
    }
    // A listening socket: the first connection's bytes.
    static std::unique_ptr<Reader> of_socket(int listening, const fs::path& path) {
        auto reader = std::make_unique<Reader>();
        reader->release_ = [path] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            ::close(fd);
        };
        reader->thread_ = std::thread([r = reader.get(), listening] {
            const int fd = ::accept(listening, nullptr, nullptr);
            r->got_ = test::read_from(fd);
            ::close(fd);
            ::close(listening);
        });
        return reader;
    }

    // What came, once the tool has ended.
    std::vector<uint8_t> finish() {
        if (release_) {
            release_();
        }
        thread_.join();
        return got_;
    }
    ~Reader() {
        if (thread_.joinable()) {
            finish();
        }
    }

private:
    std::thread thread_;
    std::function<void()> release_;
    std::vector<uint8_t> got_;
};

// Everything a case sets up in the test's folder, and takes down.
struct Place {
    fs::path dir;
    std::unique_ptr<Reader> reader;
    int handed_fd = -1;      // the descriptor given as /dev/fd/N, closed after the run
    fs::path mounted;        // a file system mounted for the case
    bool lower_rights = false;  // run as nobody, so that a folder's permissions hold for root too
    ~Place() {
        if (handed_fd >= 0) {
            ::close(handed_fd);
        }
        reader.reset();
        if (!mounted.empty()) {
            ::umount2(mounted.c_str(), MNT_DETACH);
        }
    }
};

// Who gets the frames besides a file the case looks at afterwards.
enum class Got { reader, standard_output, nothing };

struct OutputCase {
    const char* name;
    const char* option;  // --raw or --gif
    // Makes what the path names and gives the argument; a skip reason
    // when the machine cannot make it.
    std::function<std::string(Place&, std::string& skip)> prepare;
    int status;
    const char* says;  // in the one line on stderr when it fails
    Got got;
    const char* made;  // the file the run adds to the folder, if any
    // What the path is afterwards (the folder's entries are checked for
    // every case).
    std::function<void(const Place&, const std::vector<uint8_t>& expected)> after;
};

const mode_t user_rw = S_IRUSR | S_IWUSR;

void write_old(const fs::path& path, mode_t mode) {
    test::write_text(path, "old bytes");
    ::chmod(path.c_str(), mode);
}

void expect_regular(const fs::path& path, mode_t mode, const std::vector<uint8_t>& bytes) {
    const struct stat info = status_of(path);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 0777, mode) << path;
    EXPECT_TRUE(test::read_file(path) == bytes) << path << " does not hold the frames";
}

void expect_old(const fs::path& path) { EXPECT_EQ(test::read_text(path), "old bytes") << path; }

// A pipe of the test's own, named by its write end's descriptor under
// prefix; the place reads what comes out of it.
std::string own_pipe(Place& place, const std::string& prefix) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    place.reader = Reader::of_descriptor(ends[0]);
    place.handed_fd = ends[1];
    return prefix + std::to_string(ends[1]);
}

std::string make_device(Place& place, const char* name, unsigned minor, std::string& skip) {
    const fs::path path = place.dir / name;
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) {
        skip = std::string("a device node cannot be made here (needs root): ") + std::strerror(errno);
    }
    return path.string();
}

void expect_device(const fs::path& path, unsigned minor) {
    const struct stat info = status_of(path);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << path << " is no longer a device";
    EXPECT_EQ(info.st_rdev, makedev(1, minor));
}

const OutputCase output_cases[] = {
    {"regular_file_keeps_its_permissions", "--raw",
     [](Place& p, std::string&) {
         write_old(p.dir / "out.raw", S_IRUSR | S_IWUSR | S_IRGRP);
         return (p.dir / "out.raw").string();
     },
     0, "", Got::nothing, nullptr,
     [](const Place& p, const auto& bytes) { expect_regular(p.dir / "out.raw", 0640, bytes); }},
    {"absent_file_is_made", "--raw", [](Place& p, std::string&) { return (p.dir / "new.raw").string(); }, 0,
     "", Got::nothing, "new.raw",
     [](const Place& p, const auto& bytes) { expect_regular(p.dir / "new.raw", 0644, bytes); }},
    {"chain_of_links_stays_and_its_file_is_replaced", "--raw",
     [](Place& p, std::string&) {
         fs::create_directory(p.dir / "elsewhere");
         write_old(p.dir / "elsewhere/real.raw", user_rw);
         fs::create_symlink("elsewhere/real.raw", p.dir / "second");
         fs::create_symlink("second", p.dir / "link");
         return (p.dir / "link").string();
     },
     0, "", Got::nothing, nullptr,
     [](const Place& p, const auto& bytes) {
         EXPECT_EQ(fs::read_symlink(p.dir / "link"), "second");
         EXPECT_EQ(fs::read_symlink(p.dir / "second"), "elsewhere/real.raw");
         expect_regular(p.dir / "elsewhere/real.raw", 0600, bytes);
     }},
    {"dangling_link_gets_its_file", "--raw",
     [](Place& p, std::string&) {
         fs::create_directory(p.dir / "elsewhere");
         fs::create_symlink(p.dir / "elsewhere/made.raw", p.dir / "link");
         return (p.dir / "link").string();
     },
     0, "", Got::nothing, "elsewhere/made.raw",
     [](const Place& p, const auto& bytes) {
         EXPECT_TRUE(fs::is_symlink(p.dir / "link"));
         expect_regular(p.dir / "elsewhere/made.raw", 0644, bytes);
     }},
    {"fifo_with_a_reader", "--raw",
     [](Place& p, std::string&) {
         const fs::path fifo = p.dir / "fifo";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
         p.reader = Reader::of_fifo(fifo);
         return fifo.string();
     },
     0, "", Got::reader, nullptr,
     [](const Place& p, const auto&) { EXPECT_TRUE(S_ISFIFO(status_of(p.dir / "fifo").st_mode)); }},
    {"socket_with_a_listener", "--raw",
     [](Place& p, std::string& skip) {
         const fs::path path = p.dir / "socket";
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (path.native().size() >= sizeof address.sun_path) {
             skip = "the test folder's path is too long for a socket";
             return path.string();
         }
         std::strcpy(address.sun_path, path.c_str());
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         EXPECT_EQ(::listen(fd, 4), 0);
         p.reader = Reader::of_socket(fd, path);
         return path.string();
     },
     0, "", Got::reader, nullptr,
     [](const Place& p, const auto&) { EXPECT_TRUE(S_ISSOCK(status_of(p.dir / "socket").st_mode)); }},
    {"device_node_takes_the_bytes", "--raw",
     [](Place& p, std::string& skip) { return make_device(p, "null", 3, skip); }, 0, "", Got::nothing,
     nullptr, [](const Place& p, const auto&) { expect_device(p.dir / "null", 3); }},
    {"full_device_fails_and_stays", "--raw",
     [](Place& p, std::string& skip) { return make_device(p, "full", 7, skip); }, 1,
     "full: cannot be written: No space left on device", Got::nothing, nullptr,
     [](const Place& p, const auto&) { expect_device(p.dir / "full", 7); }},
    {"dash_is_standard_output", "--raw", [](Place&, std::string&) { return std::string("-"); }, 0, "",
     Got::standard_output, nullptr, nullptr},
    {"gif_to_standard_output", "--gif", [](Place&, std::string&) { return std::string("-"); }, 0, "",
     Got::standard_output, nullptr, nullptr},
    {"proc_self_fd_gives_that_descriptor", "--raw",
     [](Place& p, std::string&) { return own_pipe(p, "/proc/self/fd/"); }, 0, "", Got::reader, nullptr,
     nullptr},
    {"dev_fd_as_bash_gives_it", "--raw", [](Place& p, std::string&) { return own_pipe(p, "/dev/fd/"); }, 0,
     "", Got::reader, nullptr, nullptr},
    {"read_only_folder_fails_and_keeps_the_file", "--raw",
     [](Place& p, std::string&) {
         fs::create_directory(p.dir / "locked");
         write_old(p.dir / "locked/out.raw", 0644);
         ::chmod((p.dir / "locked").c_str(), 0555);
         p.lower_rights = ::geteuid() == 0;
         return (p.dir / "locked/out.raw").string();
     },
     1, "locked/out.raw: cannot be written: Permission denied", Got::nothing, nullptr,
     [](const Place& p, const auto&) {
         expect_old(p.dir / "locked/out.raw");
         ::chmod((p.dir / "locked").c_str(), 0755);
     }},
    {"full_file_system_fails_and_keeps_the_file", "--raw",
     [](Place& p, std::string& skip) {
         const fs::path small = p.dir / "small";
         fs::create_directory(small);
         if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
             skip = std::string("a small tmpfs cannot be mounted here (needs root): ") + std::strerror(errno);
             return std::string();
         }
         p.mounted = small;
         write_old(small / "out.raw", 0644);
         return (small / "out.raw").string();
     },
     1, "small/out.raw: cannot be written: No space left on device", Got::nothing, nullptr,
     [](const Place& p, const auto&) { expect_old(p.dir / "small/out.raw"); }},
};

// The demo character, and the frames of two passes as a regular file
// holds them.
class OutputKinds : public testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(test::run_tool({"demo", (scratch.path / "demo").string()}), 0);
        old_mask = ::umask(022);
        place.dir = scratch.path / "out";
        fs::create_directory(place.dir);
    }
    void TearDown() override { ::umask(old_mask); }

    std::vector<uint8_t> expected(const std::string& option) {
        const fs::path reference = scratch.path / "reference";
        EXPECT_EQ(test::run_tool({"render", (scratch.path / "demo").string(), "--passes", "2", option,
                                  reference.string()}),
                  0);
        auto bytes = test::read_file(reference);
        fs::remove(reference);
        return bytes;
    }

    test::TempDir scratch;
    Place place;
    mode_t old_mask = 0;
};

// Runs as nobody while it lives (root passes every permission check).
struct LowerRights {
    bool lowered;
    explicit LowerRights(bool lower) : lowered(lower && ::seteuid(65534) == 0) {}
    ~LowerRights() {
        if (lowered) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
};

TEST_P(OutputKinds, ReaderGetsTheFramesAndThePathKeepsItsKind) {
    const OutputCase& c = GetParam();
    const std::vector<uint8_t> frames = expected(c.option);
    ASSERT_GT(frames.size(), 0u);
    std::string skip;
    const std::string argument = c.prepare(place, skip);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    const std::set<std::string> before = entries(place.dir);

    test::ToolRun run;
    {
        const LowerRights rights(place.lower_rights);
        run = test::run_tool_output({"render", (scratch.path / "demo").string(), "--passes", "2", c.option, argument});
    }
    EXPECT_EQ(run.status, c.status);
    if (c.status == 0) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    if (place.handed_fd >= 0) {
        ::close(place.handed_fd);
        place.handed_fd = -1;
    }
    switch (c.got) {
    case Got::nothing:
        EXPECT_EQ(run.out, "");
        break;
    case Got::reader:
        EXPECT_TRUE(test::same_frames(place.reader->finish(), frames)) << "the reader did not get the frames";
        break;
    case Got::standard_output:
        EXPECT_TRUE(test::same_frames(std::vector<uint8_t>(run.out.begin(), run.out.end()), frames))
            << "standard output did not get the frames (" << run.out.size() << " bytes)";
        break;
    }
    if (c.after) {
        c.after(place, frames);
    }
    // Nothing of ours is left beside the outputs, and nothing changed kind
    // or went away.
    std::set<std::string> expected_entries = before;
    if (c.made) {
        expected_entries.insert(c.made);
    }
    EXPECT_EQ(entries(place.dir), expected_entries);
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputKinds, testing::ValuesIn(output_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- signals and readers that go away -------------------------------------

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

class StoppedRuns : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(test::run_tool({"demo", (scratch.path / "demo").string()}), 0);
        out = scratch.path / "out";
        fs::create_directory(out);
        test::write_text(out / "o.raw", "old raw");
        test::write_text(out / "o.gif", "old gif");
    }

    // A long run whose standard output carries one of the outputs, while
    // the other goes to a file that exists already.
    test::ToolProcess start(const std::string& piped) {
        std::vector<std::string> args{"render", (scratch.path / "demo").string(), "--passes", "100000000"};
        for (const std::string option : {"--raw", "--gif"}) {
            args.push_back(option);
            args.push_back(option == piped ? "-" : (out / (option == "--raw" ? "o.raw" : "o.gif")).string());
        }
        return test::start_tool(args, scratch.path / "errors.txt", true);
    }

    void expect_untouched() {
        EXPECT_EQ(names_in(out), (std::set<std::string>{"o.gif", "o.raw"}));
        EXPECT_EQ(test::read_text(out / "o.raw"), "old raw");
        EXPECT_EQ(test::read_text(out / "o.gif"), "old gif");
        EXPECT_EQ(test::read_text(scratch.path / "errors.txt"), "") << "a stopped run says nothing";
    }

    test::TempDir scratch;
    fs::path out;
};

TEST_F(StoppedRuns, SignalsLeaveNoTemporaryAndEveryOutputAsItWas) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const std::string piped : {"--raw", "--gif"}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + ", " + piped + " piped");
            test::ToolProcess process = start(piped);
            // Frames are coming: the outputs are open and the loop runs.
            EXPECT_EQ(test::read_from(process.output, 65536).size(), 65536u);
            ::kill(process.pid, signal);
            test::read_from(process.output);
            const test::ToolEnd end = test::wait_tool(process);
            EXPECT_EQ(end.signal, signal) << "status " << end.status;
            expect_untouched();
        }
    }
}

// --png DIR stopped while its frames come: DIR holds what it held before
// (its old frames, and nothing new), or is not there at all when it was
// not before, and no folder of frames is left beside it.
TEST_F(StoppedRuns, SignalLeavesThePngFolderAsItWas) {
    struct Start {
        const char* what;
        bool exists;
    };
    for (const Start start : {Start{"a folder of old frames", true}, Start{"no folder yet", false}}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(start.what) + ", " + strsignal(signal));
            const fs::path pngs = out / "made" / "frames";
            fs::remove_all(out / "made");
            if (start.exists) {
                fs::create_directories(pngs);
                test::write_text(pngs / "frame-0001.png", "old frame");
                test::write_text(pngs / "notes.txt", "notes");
            }
            test::ToolProcess process =
                test::start_tool({"render", (scratch.path / "demo").string(), "--passes", "100000000",
                                  "--raw", "-", "--png", pngs.string()},
                                 scratch.path / "errors.txt", true);
            // Several frames have gone out, and their PNG files with them.
            EXPECT_EQ(test::read_from(process.output, 5 * 64000).size(), 5u * 64000);
            ::kill(process.pid, signal);
            test::read_from(process.output);
            const test::ToolEnd end = test::wait_tool(process);
            EXPECT_EQ(end.signal, signal) << "status " << end.status;
            EXPECT_EQ(test::read_text(scratch.path / "errors.txt"), "");
            if (start.exists) {
                EXPECT_EQ(names_in(out / "made"), std::set<std::string>{"frames"});
                EXPECT_EQ(names_in(pngs), (std::set<std::string>{"frame-0001.png", "notes.txt"}));
                EXPECT_EQ(test::read_text(pngs / "frame-0001.png"), "old frame");
            } else {
                EXPECT_FALSE(fs::exists(out / "made")) << "the folders made for the frames stay";
            }
            EXPECT_EQ(names_in(out), (start.exists ? std::set<std::string>{"made", "o.gif", "o.raw"}
                                                   : std::set<std::string>{"o.gif", "o.raw"}));
        }
    }
}

// A FIFO that nobody reads: the run waits for a reader, and a signal at
// any moment of that wait, or of the start-up before it, ends the run at
// once by that signal, the FIFO left as it was.
TEST_F(StoppedRuns, SignalEndsTheWaitForAFifosReaderAtOnce) {
    const fs::path fifo = out / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE("signal " + std::to_string(run * 2) + " ms after the start");
        test::ToolProcess process = test::start_tool(
            {"render", (scratch.path / "demo").string(), "--passes", "3", "--raw", fifo.string()},
            scratch.path / "errors.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(run * 2));
        ::kill(process.pid, SIGINT);
        int status = 0;
        bool ended = false;
        for (int wait = 0; wait < 500 && !ended; ++wait) {
            ended = ::waitpid(process.pid, &status, WNOHANG) == process.pid;
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (!ended) {
            ::kill(process.pid, SIGKILL);
            ::waitpid(process.pid, &status, 0);
        }
        ASSERT_TRUE(ended) << "the run still waits for a reader 5 s after the signal";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_EQ(names_in(out), (std::set<std::string>{"fifo", "o.gif", "o.raw"}));
    }
}

// A second signal while the first is still being acted on ends the process
// from its handler there and then: the frames not yet moved in go with it,
// and DIR stays as it was.
TEST_F(StoppedRuns, SecondSignalRemovesTheFramesNotYetMovedIn) {
    const fs::path pngs = out / "frames";
    fs::create_directory(pngs);
    test::write_text(pngs / "frame-0001.png", "old frame");
    EXPECT_EXIT(
        {
            const InterruptScope interrupts;
            FrameFolder folder;
            if (frame_folder_open(folder, pngs)) {
                std::_Exit(3);
            }
            for (const char* name : {"frame-0001.png", "frame-0002.png", ".frame-0001.png"}) {
                test::write_text(frame_folder_file(folder, name), "new frame");
            }
            ::raise(SIGINT);
            ::raise(SIGINT);
            std::_Exit(4);
        },
        testing::KilledBySignal(SIGINT), "");
    EXPECT_EQ(names_in(pngs), std::set<std::string>{"frame-0001.png"});
    EXPECT_EQ(test::read_text(pngs / "frame-0001.png"), "old frame");
}

// A whole run moves its frames into a folder that holds others: frames of
// the same name are replaced, the rest stay.
TEST_F(StoppedRuns, WholeRunMovesItsFramesIntoTheFolder) {
    const fs::path pngs = out / "frames";
    fs::create_directory(pngs);
    test::write_text(pngs / "frame-0001.png", "old frame");
    test::write_text(pngs / "notes.txt", "notes");
    ASSERT_EQ(
        test::run_tool({"render", (scratch.path / "demo").string(), "--passes", "2", "--png", pngs.string()}),
        0);
    EXPECT_EQ(names_in(pngs), (std::set<std::string>{"frame-0001.png", "frame-0002.png", "notes.txt"}));
    EXPECT_NE(test::read_text(pngs / "frame-0001.png"), "old frame");
    EXPECT_EQ(test::read_text(pngs / "frame-0001.png").substr(1, 3), "PNG");
    EXPECT_EQ(names_in(out), (std::set<std::string>{"frames", "o.gif", "o.raw"}));

    // A link to a folder takes the frames into that folder and stays a
    // link; one to nothing stays as it is, refused.
    fs::create_symlink("frames", out / "to-frames");
    ASSERT_EQ(test::run_tool({"render", (scratch.path / "demo").string(), "--passes", "3", "--png",
                              (out / "to-frames").string()}),
              0);
    EXPECT_TRUE(fs::is_symlink(out / "to-frames"));
    EXPECT_EQ(names_in(pngs),
              (std::set<std::string>{"frame-0001.png", "frame-0002.png", "frame-0003.png", "notes.txt"}));
    fs::create_symlink("nowhere", out / "dangling");
    std::string said;
    EXPECT_EQ(test::run_tool({"render", (scratch.path / "demo").string(), "--passes", "1", "--png",
                              (out / "dangling").string()},
                             &said),
              1);
    EXPECT_EQ(said, (out / "dangling").string() + ": cannot be made a folder: File exists\n");
    EXPECT_TRUE(fs::is_symlink(out / "dangling"));
    EXPECT_EQ(names_in(out), (std::set<std::string>{"dangling", "frames", "o.gif", "o.raw", "to-frames"}));
}

TEST_F(StoppedRuns, ReaderThatGoesAwayEndsTheRunQuietlyAsByItsPipe) {
    for (const std::string piped : {"--raw", "--gif"}) {
        SCOPED_TRACE(piped + " piped");
        test::ToolProcess process = start(piped);
        EXPECT_EQ(test::read_from(process.output, 100).size(), 100u);
        ::close(process.output);
        process.output = -1;
        const test::ToolEnd end = test::wait_tool(process);
        EXPECT_EQ(end.signal, SIGPIPE) << "status " << end.status;
        expect_untouched();
    }
}

// --- GIF delays -----------------------------------------------------------

TEST(GifRates, DelaysAlternateSoThatEverySecondOfFramesLastsASecond) {
    struct Rate {
        const char* fps;
        double rate;
        int frames;  // whole seconds of them
    };
    const Rate rates[] = {{"30", 30, 30}, {"50", 50, 50}, {"1", 1, 2}, {"7", 7, 14}, {"24", 24, 24},
                          {"12.5", 12.5, 25}, {"29.97", 29.97, 2997}};
    test::TempDir dir;
    test::write_file(dir.path / "title2.pcx",
                     test::make_pcx(319, 199, test::encode_pcx_rows(test::test_picture(), 320, 200),
                                    test::test_palette()));
    for (const Rate& r : rates) {
        SCOPED_TRACE(std::string("--fps ") + r.fps);
        const fs::path gif = dir.path / "out.gif";
        ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", std::to_string(r.frames), "--gif",
                                  gif.string(), "--fps", r.fps}),
                  0);
        const std::vector<int> delays = test::gif_delays(gif);
        ASSERT_EQ(delays.size(), static_cast<size_t>(r.frames));
        // Each frame ends within a hundredth of where the rate puts it.
        long shown = 0;
        for (size_t i = 0; i < delays.size(); ++i) {
            shown += delays[i];
            const double exact = 100.0 * static_cast<double>(i + 1) / r.rate;
            ASSERT_LE(static_cast<double>(shown), exact + 1e-9) << "frame " << i + 1;
            ASSERT_GT(static_cast<double>(shown), exact - 1.0) << "frame " << i + 1;
            ASSERT_GE(delays[i], 2) << "frame " << i + 1;
        }
        EXPECT_EQ(shown, std::lround(100.0 * r.frames / r.rate));
    }
    // At 30 frames a second: 3, 3, 4, and 30 frames make one second.
    ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", "30", "--gif", (dir.path / "30.gif").string()}),
              0);
    const std::vector<int> thirty = test::gif_delays(dir.path / "30.gif");
    ASSERT_EQ(thirty.size(), 30u);
    EXPECT_EQ(std::vector<int>(thirty.begin(), thirty.begin() + 6), (std::vector<int>{3, 3, 4, 3, 3, 4}));
    long total = 0;
    for (const int delay : thirty) {
        total += delay;
    }
    EXPECT_EQ(total, 100);
}

// A reader at a pipe gets each frame once it is written, not when the next
// frame fills a block: the first frame's time is the time to its bytes.
TEST(InPlaceOutputs, EachFrameReachesTheReaderAtOnce) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), 1 << 18) << "the pipe cannot hold two frames";
    std::vector<uint8_t> frame(screen_size);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 7);
    }
    {
        OutputFile out;
        ASSERT_FALSE(output_open(out, "/dev/fd/" + std::to_string(ends[1])));
        for (int n = 1; n <= 2; ++n) {
            output_write(out, frame);
            int waiting = 0;
            ASSERT_EQ(::ioctl(ends[0], FIONREAD, &waiting), 0);
            EXPECT_EQ(waiting, n * screen_size) << "after frame " << n;
        }
        EXPECT_FALSE(output_finish(out));
    }
    ::close(ends[1]);
    EXPECT_TRUE(test::read_from(ends[0]) == [&] {
        std::vector<uint8_t> two = frame;
        two.insert(two.end(), frame.begin(), frame.end());
        return two;
    }());
    ::close(ends[0]);
}

}  // namespace
}  // namespace mode13
