// What the two programs say to a user who gives them something they cannot
// take, letter for letter: a table of representative bad command lines and
// files, each with its exit status and the whole of stderr, from the
// programs as built, run as processes of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when the program could not be run or was killed by a signal, which matches
// no status in the table, so such a case fails there too.
struct Ran {
    int status = -1;
    std::string err;
};

// The program with the arguments, in the folder dir, with standard input
// and output on /dev/null and standard error kept.
Ran run_in(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
    const fs::path errors = dir / "stderr.txt";
    // The pointers in argv point into the strings of words, so words must be complete before they
    // are taken and stay unchanged until execv. The closing null is what execv uses to find the
    // end.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        // Opened before the chdir below, so the path means the same here as in the parent even if
        // dir is relative.
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The change of folder lets the cases name their files relative to dir, so the messages
        // say "demo" or "short/zembrolt.3ds" and never the temporary folder's own path. The
        // program's path is used after it, so a relative one would be looked up in dir.
        if (null < 0 || err < 0 || chdir(dir.c_str()) != 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 ||
            dup2(err, 2) < 0) {
            // _exit rather than exit, because the child is a copy of the test process: exit would
            // run its exit handlers and write out buffered output a second time.
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails, since on success it does not return.
        _exit(127);
    }
    Ran run;
    int how = 0;
    // The failed fork is tested first, because waitpid given -1 would wait for any child instead.
    // A program ended by a signal counts as not having exited.
    if (pid < 0 || waitpid(pid, &how, 0) != pid || !WIFEXITED(how)) {
        ADD_FAILURE() << program << " did not run or did not exit";
        return run;
    }
    run.status = WEXITSTATUS(how);
    // Read only after the wait, when the program has written all it will.
    run.err = test::read_text(errors);
    fs::remove(errors);
    return run;
}

// The shared ending of the messages about a missing folder or picture, for the tool and the viewer
// alike; it carries the final newline of those cases.
const std::string remedy =
    "; make the three files with 'mode13-tool demo DIR' (a demo character) or 'mode13-tool import MODEL DIR' "
    "(from a model)\n";

TEST(Messages, EachBadInputGetsItsOwnLinesLetterForLetter) {
    test::TempDir dir;
    const fs::path& d = dir.path;
    // Each folder below is copied from this one, so nothing can be checked if it is not made.
    ASSERT_EQ(test::run_tool({"demo", (d / "demo").string()}), 0);
    // A mesh file cut short, a folder without its picture, a picture cut
    // short, a script that places no object of the mesh.
    for (const char* name : {"short", "nopicture", "badpcx", "badvue"}) {
        // One copy per fault, so each case meets a single fault and the demo itself stays whole
        // for the others.
        fs::copy(d / "demo", d / name);
    }
    const std::vector<uint8_t> mesh = test::read_file(d / "demo" / "zembrolt.3ds");
    // The cut falls inside the chunk at byte 42: with its length of 131 it would end at 173, past
    // the 100 bytes kept. That gives the warning in the "check short" case.
    test::write_file(d / "short" / "zembrolt.3ds", std::span(mesh).first(100));
    fs::remove(d / "nopicture" / "title2.pcx");
    const std::vector<uint8_t> picture = test::read_file(d / "demo" / "title2.pcx");
    test::write_file(d / "badpcx" / "title2.pcx", std::span(picture).first(300));
    // The script is well formed but places only an object the mesh lacks, so the complaint is
    // about the mesh's own 'pelvis' in frame 1.
    test::write_text(d / "badvue" / "zembrolt.vue",
                     "frame 0\ntransform \"nobody\" 1 0 0 0 1 0 0 0 1 0 0 0\n");
    test::write_text(d / "bad.keys", "1: 4b\n2: zz\n");
    // The text starts with the bytes 0x68 and 0x65, "he", which read low byte first make the
    // 0x6568 of the expected message.
    test::write_text(d / "notes.txt", "hello\n");

    struct Case {
        bool viewer;  // mode13 rather than mode13-tool
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 2 goes with a command line that cannot be taken, and 1 with a well-formed one whose
    // files, folders or contents fail. Several values sit just outside their range, such as 51
    // frames a second against a limit of 50, or 3 faces against a least of 4. The texts are
    // compared whole, so any change of wording in the programs has to be made here as well.
    const Case cases[] = {
        {false, {}, 2, "mode13-tool: A subcommand is required; try 'mode13-tool --help'\n"},
        {false, {"bogus"}, 2, "mode13-tool: unknown subcommand 'bogus'; try 'mode13-tool --help'\n"},
        {false,
         {"render", "demo", "--passes", "0", "--raw", "o.raw"},
         2,
         "mode13-tool render: --passes takes a whole number of passes, 1 or more, not '0'; try 'mode13-tool "
         "render --help'\n"},
        {false,
         {"render", "demo", "--passes", "1", "--gif", "o.gif", "--fps", "51"},
         2,
         "mode13-tool render: --fps takes frames a second from 0.01 to 50 (GIF delays are hundredths of a "
         "second, and browsers slow delays under 2 down), not '51'; try 'mode13-tool render --help'\n"},
        {false,
         {"render", "demo", "--passes", "1"},
         2,
         "mode13-tool render: nothing to write: give --raw FILE, --png DIR, --gif FILE, --video FILE, --rgb FILE "
         "or --palette FILE; try 'mode13-tool render --help'\n"},
        {false,
         {"render", "nowhere", "--passes", "1", "--raw", "o.raw"},
         1,
         "nowhere: no such folder" + remedy},
        {false,
         {"render", "demo", "--passes", "1", "--raw", "missing/o.raw"},
         1,
         "missing/o.raw: cannot be written: No such file or directory\n"},
        {false,
         {"render", "demo", "--passes", "1", "--raw", "o.raw", "--keys", "bad.keys"},
         1,
         "bad.keys: line 2: 'zz' is not a hex byte\n"},
        {false,
         {"render", "badpcx", "--passes", "1", "--raw", "o.raw"},
         1,
         "badpcx/title2.pcx: file is 300 bytes, shorter than the 896 of a header and a palette\n"},
        {false,
         {"check", "short"},
         1,
         "warning: short/zembrolt.3ds: byte 42: chunk 0xAFFF of length 131 runs past the end of the file "
         "(100 "
         "bytes): the walk stops there, so nothing after it is read\n"
         "short/zembrolt.3ds: no object has faces; the viewer will show the picture alone\n"},
        {false, {"check", "nopicture"}, 1, "nopicture: no title2.pcx in the folder" + remedy},
        {false,
         {"check", "badvue"},
         1,
         "badvue/zembrolt.vue: object 'pelvis' has no transform in frame 1; every object with faces needs "
         "one in "
         "each of frames 1 to 29\n"},
        {false,
         {"dump", "notes.txt"},
         1,
         "notes.txt: not a 3DS mesh: it starts with 0x6568 where a mesh starts with the main chunk 0x4D4D, "
         "and holds "
         "none of the chunks the viewer reads\n"},
        {false, {"dump", "demo"}, 1, "demo: cannot be opened: Is a directory\n"},
        {false, {"demo"}, 2, "mode13-tool demo: DIR is required; try 'mode13-tool demo --help'\n"},
        {false, {"import"}, 2, "mode13-tool import: MODEL is required; try 'mode13-tool import --help'\n"},
        {false,
         {"import", "demo/zembrolt.3ds", "out", "--faces", "3"},
         2,
         "mode13-tool import: --faces takes 0 (every face) or a whole number from 4 to 10000000, not '3'; "
         "try "
         "'mode13-tool import --help'\n"},
        {false,
         {"import", "demo/zembrolt.3ds", "out", "--up", "w"},
         2,
         "mode13-tool import: --up takes +x, -x, +y, -y, +z or -z, not 'w'; try 'mode13-tool import "
         "--help'\n"},
        {false,
         {"import", "demo/zembrolt.3ds", "out", "--time", "2:1"},
         2,
         "mode13-tool import: --time takes START:END in seconds, START at least 0 and below END, not '2:1'; "
         "try "
         "'mode13-tool import --help'\n"},
        {false,
         {"import", "missing.obj", "out"},
         1,
         "missing.obj: cannot be opened: No such file or directory\n"},
        {false,
         {"import", "demo/zembrolt.3ds", "out", "--animation", "5"},
         1,
         "demo/zembrolt.3ds: has no animation '5'; it has no clips\n"},
        {true, {"nowhere"}, 1, "nowhere: no such folder" + remedy},
        {true,
         {"--threads", "x"},
         2,
         "mode13: --threads takes a whole number of threads from 0 (chosen frame by frame) to 256, not 'x'; "
         "try "
         "'mode13 --help'\n"},
        {true,
         {"--rate", "0"},
         2,
         "mode13: --rate takes frames a second from 0.01 to 1000, not '0'; try 'mode13 --help'\n"},
        {true, {"a", "b"}, 2, "mode13: unexpected argument 'b'; try 'mode13 --help'\n"},
    };
    for (const Case& c : cases) {
        std::string line = c.viewer ? "mode13" : "mode13-tool";
        for (const std::string& arg : c.args) {
            line += " " + arg;
        }
        SCOPED_TRACE(line);
#ifndef MODE13_VIEWER
        // MODE13_VIEWER is not defined in this branch, so the viewer's cases are passed over and
        // the rest still run.
        if (c.viewer) {
            continue;
        }
        const std::string program = MODE13_TOOL;
#else
        const std::string program = c.viewer ? MODE13_VIEWER : MODE13_TOOL;
#endif
        const Ran run = run_in(d, program, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // Asked after every case, as they share one folder: the imports among them all name "out"
        // and are all refused, so it must not appear at any point. A case that imports with
        // success would need another folder name.
        EXPECT_FALSE(fs::exists(d / "out")) << "a refused import made its folder";
    }
}

}  // namespace
}  // namespace mode13
