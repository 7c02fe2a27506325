// What the three programs that load a folder (mode13, mode13-tool render
// and check) say of its files when one is missing or is there but cannot be
// read. Only a mesh file that is not there means "no mesh"; anything else
// that stops a file being read is refused with the system's reason. Each
// program runs as a process of its own, as a user starts it.
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Outcome {
    int status;
    std::string out, err;
};

constexpr int cannot_start = 127;
constexpr uid_t nobody = 65534;

// Runs argv with no display, its output into files of logs. With
// unprivileged, a root process runs it as the user and group nobody:
// permission bits bind every other user, never root.
Outcome run_program(const std::vector<std::string>& argv, const fs::path& logs, bool unprivileged = false) {
    const fs::path out = logs / "out", err = logs / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int in_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
            _exit(cannot_start);
        }
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            _exit(cannot_start);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(cannot_start);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), test::read_text(out),
            test::read_text(err)};
}

std::vector<std::string> render_args(const fs::path& dir, const fs::path& raw) {
    return {MODE13_TOOL, "render", dir.string(), "--passes", "1", "--raw", raw.string()};
}

std::vector<std::string> check_args(const fs::path& dir, const fs::path& = {}) {
    return {MODE13_TOOL, "check", dir.string()};
}

// The programs that load a folder, each with the words that run it on dir;
// render writes its frames to raw.
struct Program {
    const char* name;
    std::vector<std::string> (*args)(const fs::path& dir, const fs::path& raw);
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all = [] {
        std::vector<Program> list = {{"render", render_args}, {"check", check_args}};
#ifdef MODE13_VIEWER
        list.push_back({"mode13", [](const fs::path& dir, const fs::path&) {
                            return std::vector<std::string>{MODE13_VIEWER, dir.string()};
                        }});
#endif
        return list;
    }();
    return all;
}

// A folder holding the demo character, which others can read and search.
void write_demo(const fs::path& dir) {
    ASSERT_EQ(test::run_tool({"demo", dir.string()}), 0);
    fs::permissions(dir, fs::perms(0755));
}

// As root, whether the user nobody can run the tool on a folder of ours
// (the build folder or the temporary folder may be closed to other
// users); always when not root.
bool can_run_unprivileged() {
    TempDir dir, logs;
    write_demo(dir.path);
    return run_program(check_args(dir.path), logs.path, true).status == 0;
}

const char* const no_unprivileged_run = "running as root, and the user nobody cannot check a folder here";

// Runs every program on dir and expects status 1, the one line, stdout
// empty and render's output as it was.
void expect_refused(const fs::path& dir, const std::string& line, bool unprivileged = false) {
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        TempDir logs;
        const fs::path raw = logs.path / "frames.raw";
        test::write_text(raw, "kept");
        const Outcome run = run_program(program.args(dir, raw), logs.path, unprivileged);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, line + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(test::read_text(raw) == "kept") << "render wrote its output";
    }
}

// A file of the given size that holds no data: the bound is met without
// writing a byte.
void write_sparse(const fs::path& path, uintmax_t size) {
    test::write_text(path, "");
    fs::resize_file(path, size);
}

constexpr uintmax_t over_bound = (uintmax_t{256} << 20) + 1;
const std::string too_large = ": is larger than 256 MiB, more than any file the viewer reads";

const std::string not_regular = ": is not a regular file";

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno); }

// A socket bound at path (which no open can read).
void make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
}

// A character device of the test's own that reads as endless bytes (the
// same numbers as /dev/zero); where nodes cannot be made, a FIFO stands in.
void make_null_device(const fs::path& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0644, ::makedev(1, 5)) != 0) {
        make_fifo(path);
    }
}

TEST(FolderFiles, AFileThatIsThereButCannotBeReadIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        const char* file;
        void (*make)(const fs::path& path);
        std::string fault;
    };
    const Case cases[] = {
        {"mesh is a folder", "zembrolt.3ds", [](const fs::path& p) { fs::create_directory(p); },
         ": cannot be opened: Is a directory"},
        {"mesh over the bound", "zembrolt.3ds", [](const fs::path& p) { write_sparse(p, over_bound); },
         too_large},
        {"script over the bound", "zembrolt.vue", [](const fs::path& p) { write_sparse(p, over_bound); },
         too_large},
        {"picture over the bound", "title2.pcx", [](const fs::path& p) { write_sparse(p, over_bound); },
         too_large},
        {"script is a folder", "zembrolt.vue", [](const fs::path& p) { fs::create_directory(p); },
         ": cannot be opened: Is a directory"},
        // Nothing that would wait for a writer or read without end.
        {"mesh is a FIFO", "zembrolt.3ds", make_fifo, not_regular},
        {"script is a FIFO", "zembrolt.vue", make_fifo, not_regular},
        {"picture is a FIFO", "title2.pcx", make_fifo, not_regular},
        {"script is a socket", "zembrolt.vue", make_socket, not_regular},
        {"picture is a device", "title2.pcx", make_null_device, not_regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_demo(dir.path);
        fs::remove(dir.path / c.file);
        c.make(dir.path / c.file);
        expect_refused(dir.path, (dir.path / c.file).string() + c.fault);
    }

    // Just at the bound the file is read, and refused for what it holds.
    TempDir dir;
    write_demo(dir.path);
    write_sparse(dir.path / "title2.pcx", over_bound - 1);
    TempDir logs;
    const Outcome check = run_program(check_args(dir.path), logs.path);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err.find(too_large), std::string::npos) << check.err;
    EXPECT_EQ(check.err.rfind((dir.path / "title2.pcx").string() + ": byte ", 0), 0u) << check.err;
}

// Root reads a file whatever its permission bits say, so as root the
// programs run as the user nobody.
TEST(FolderFiles, AFileWithoutPermissionIsRefusedNotTakenForMissing) {
    if (!can_run_unprivileged()) {
        GTEST_SKIP() << no_unprivileged_run;
    }
    for (const char* file : {"zembrolt.3ds", "zembrolt.vue", "title2.pcx"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        write_demo(dir.path);
        fs::permissions(dir.path / file, fs::perms::none);
        expect_refused(dir.path, (dir.path / file).string() + ": cannot be opened: Permission denied", true);
    }
}

TEST(FolderFiles, MissingFilesAreNamedWithTheCommandsThatMakeThem) {
    const std::string make = "; make the three files with 'mode13-tool demo DIR' (a demo character) or "
                             "'mode13-tool import MODEL DIR' (from a model)";
    struct Case {
        const char* what;
        std::vector<const char*> removed;
        std::string fault;  // after "DIR: "
    };
    const Case cases[] = {
        {"an empty folder", {"zembrolt.3ds", "zembrolt.vue", "title2.pcx"},
         "no zembrolt.3ds, zembrolt.vue or title2.pcx in the folder" + make},
        {"no picture", {"title2.pcx"}, "no title2.pcx in the folder" + make},
        {"no script", {"zembrolt.vue"}, "no zembrolt.vue in the folder" + make},
        {"no script or picture", {"zembrolt.vue", "title2.pcx"}, "no zembrolt.vue or title2.pcx in the folder" + make},
        {"no mesh or picture", {"zembrolt.3ds", "title2.pcx"}, "no zembrolt.3ds or title2.pcx in the folder" + make},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_demo(dir.path);
        for (const char* file : c.removed) {
            fs::remove(dir.path / file);
        }
        expect_refused(dir.path, dir.path.string() + ": " + c.fault);
    }

    // A link to nothing is missing, as opening it finds.
    TempDir dir;
    write_demo(dir.path);
    fs::remove(dir.path / "title2.pcx");
    fs::create_symlink(dir.path / "elsewhere.pcx", dir.path / "title2.pcx");
    expect_refused(dir.path, dir.path.string() + ": no title2.pcx in the folder" + make);

    // No folder at all, or a file in its place.
    expect_refused(dir.path / "nowhere", (dir.path / "nowhere").string() + ": no such folder" + make);
    expect_refused(dir.path / "zembrolt.vue", (dir.path / "zembrolt.vue").string() + ": is not a folder");

    // Without the mesh the viewer shows the picture alone; check says that
    // is all the user will see.
    TempDir no_mesh;
    write_demo(no_mesh.path);
    fs::remove(no_mesh.path / "zembrolt.3ds");
    TempDir logs;
    const Outcome render = run_program(render_args(no_mesh.path, logs.path / "frames.raw"), logs.path);
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(fs::file_size(logs.path / "frames.raw"), 64000u);
    const Outcome check = run_program(check_args(no_mesh.path), logs.path);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, no_mesh.path.string() + ": no zembrolt.3ds in the folder: the viewer will show the picture alone" +
                             make + "\n");
}

// demo and import make their folder with its parents; one that cannot be
// made is refused with the system's reason and nothing is written.
TEST(FolderFiles, AFolderThatCannotBeMadeSaysWhy) {
    TempDir dir;
    write_demo(dir.path);
    const fs::path model = dir.path / "zembrolt.3ds";  // a 3DS file assimp reads
    fs::create_directory(dir.path / "locked");
    fs::permissions(dir.path / "locked", fs::perms(0555));
    struct Case {
        fs::path target;
        const char* reason;
        bool unprivileged;
    };
    std::vector<Case> cases = {
        {dir.path / "title2.pcx", "File exists", false},
        {dir.path / "title2.pcx" / "new", "Not a directory", false},
    };
    if (can_run_unprivileged()) {
        cases.push_back({dir.path / "locked" / "new" / "deeper", "Permission denied", true});
    } else {
        std::printf("a folder without permission is not tried: %s\n", no_unprivileged_run);
    }
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{MODE13_TOOL, "demo", c.target.string()},
              std::vector<std::string>{MODE13_TOOL, "import", model.string(), c.target.string()}}) {
            SCOPED_TRACE(args[1] + " " + c.target.string());
            TempDir logs;
            const Outcome run = run_program(args, logs.path, c.unprivileged);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.target.string() + ": cannot be made a folder: " + c.reason + "\n");
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.path / "locked"));
    EXPECT_TRUE(fs::is_regular_file(dir.path / "title2.pcx"));
}

}  // namespace
}  // namespace mode13
