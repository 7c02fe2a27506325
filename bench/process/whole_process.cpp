// mode13_whole_process: whole runs of mode13-tool render against
// mode13-straight (the same run drawn by the oracle renderer on one thread),
// each timed from the start of the process to its end, A and B in turn, the
// median of several pairs:
//
//   mode13_whole_process --tool PROGRAM --straight PROGRAM
//                        [--viewer PROGRAM --straight-window PROGRAM
//                         --present-hook LIBRARY]
//                        [--cases DIR] [--pairs N] [--work DIR]
//
// The cases: the demo character (its first frame, and 1000 passes with the
// frames thrown away or written to a file), scenes of 10^5 and 10^6 small
// faces and of 10^3 and 10^4 faces of about 64 pixels written here as
// character files, the window program's first frame
// against mode13-straight-window's (each ended by the present hook at its
// first drawn present), and the huge-faces speed case
// from DIR (or MODE13_PERF_CASES; skipped when neither names one). The
// table gives each median in ms and the straightforward build's time over
// ours, with the machine and its load at the start and the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "assets/fault.h"
#include "assets/frames.h"
#include "assets/write_3ds.h"
#include "assets/write_pcx.h"
#include "assets/write_vue.h"
#include "bench/face_scenes.h"
#include "bench/machine.h"
#include "math/angle.h"
#include "math/matrix.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace mode13;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "mode13_whole_process: %s\n", message.c_str());
    std::exit(1);
}

// One run's times in ms: to the end of the process, and to the first frame's
// last byte on standard output when the run writes there.
struct RunTime {
    double total = 0;
    double first_frame = 0;
};

// Runs the program with its standard error into errors and extra_env added
// to this process's environment; with raw_to_pipe its standard output is
// read here as it comes.
RunTime run(const std::vector<std::string>& args, const fs::path& errors, bool raw_to_pipe,
            const std::vector<std::string>& extra_env = {}) {
    int pipe_fds[2] = {-1, -1};
    if (raw_to_pipe && pipe(pipe_fds) != 0) {
        fail("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (raw_to_pipe) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        envp.push_back(*e);
    }
    for (const std::string& e : extra_env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    RunTime time;
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fail(args[0] + ": cannot be run: " + std::strerror(spawned));
    }
    if (raw_to_pipe) {
        close(pipe_fds[1]);
        static std::vector<char> buffer(1 << 16);
        size_t got = 0;
        for (;;) {
            const ssize_t n = read(pipe_fds[0], buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            const bool first = got < screen_size;
            got += static_cast<size_t>(n);
            if (first && got >= screen_size) {
                time.first_frame = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        }
        close(pipe_fds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    time.total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream text(errors);
        std::string line;
        std::getline(text, line);
        fail(args[0] + " failed: " + line);
    }
    return time;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A scene of faces as the benchmarks draw it, written as the three
// character files: every layer one part, placed where the viewer's start
// view shows it as the benchmarks' identity camera does.
void write_face_character(const bench::SmallFaceScene& scene, const fs::path& dir) {
    build_sine_table();
    Matrix camera;
    matrix_identity(camera);
    matrix_rotate_x(camera, static_cast<int16_t>(degrees_to_units(90)));
    matrix_translate(camera, 0.0f, 0.0f, 1200.0f);
    release_sine_table();
    const float* m = camera.m;

    std::vector<MeshPart> parts;
    std::vector<std::string> names;
    for (const auto& object : scene.objects) {
        MeshPart& part = parts.emplace_back();
        part.name = "layer" + std::to_string(parts.size());
        // The point that the camera carries to each camera-space vertex:
        // its rotation is orthonormal, so the inverse is the transpose.
        for (const Vertex& p : object->vertices) {
            const double x = p.x - m[9], y = p.y - m[10], z = p.z - m[11];
            part.vertices.push_back({static_cast<float>(m[0] * x + m[3] * y + m[6] * z),
                                     static_cast<float>(m[1] * x + m[4] * y + m[7] * z),
                                     static_cast<float>(m[2] * x + m[5] * y + m[8] * z)});
        }
        for (const Face& f : object->faces) {
            part.faces.push_back({static_cast<uint16_t>(f.a), static_cast<uint16_t>(f.b), static_cast<uint16_t>(f.c)});
            part.face_flags.push_back(edge_ab_visible | edge_bc_visible | edge_ca_visible);
        }
        names.push_back(part.name);
    }
    const AxesPlacement in_place{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const std::vector<std::vector<AxesPlacement>> frames(script_frames, std::vector<AxesPlacement>(names.size(), in_place));
    std::vector<uint8_t> pixels(screen_size);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>((i % 320) * 3 + (i / 320) * 7);
    }
    std::array<uint8_t, palette_size> palette{};
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>(i * 7);
    }
    fs::create_directories(dir);
    const std::string script = write_vue(names, frames);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"zembrolt.3ds", write_3ds(parts)},
        {"zembrolt.vue", std::vector<uint8_t>(script.begin(), script.end())},
        {"title2.pcx", write_pcx(pixels, palette, screen_width, screen_height)},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            fail((dir / name).string() + ": cannot be written");
        }
    }
}

// One row of the table: our run and the straightforward one, each timed to
// its end, or to its first frame's bytes when it writes to a pipe.
struct Case {
    std::string name;
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    bool to_pipe = false;
    std::vector<std::string> ours_env;
    std::vector<std::string> theirs_env;
};

}  // namespace

int main(int argc, char** argv) {
    std::string tool, straight, viewer, straight_window, present_hook, cases_dir;
    fs::path work;
    int pairs = 5;
    CLI::App app{"Whole runs of mode13-tool render against the straightforward build, timed in pairs"};
    app.add_option("--tool", tool, "mode13-tool")->required();
    app.add_option("--straight", straight, "the straightforward build")->required();
    app.add_option("--viewer", viewer, "mode13, for the window's first frame");
    app.add_option("--straight-window", straight_window, "the straightforward window program");
    app.add_option("--present-hook", present_hook, "the library that ends a window program at its first frame");
    app.add_option("--cases", cases_dir, "the speed cases (huge-faces/); MODE13_PERF_CASES unless given");
    app.add_option("--pairs", pairs, "runs of each program")->check(CLI::PositiveNumber);
    app.add_option("--work", work, "where the scenes are written (a temporary folder unless given)");
    CLI11_PARSE(app, argc, argv);
    if (cases_dir.empty() && std::getenv("MODE13_PERF_CASES") != nullptr) {
        cases_dir = std::getenv("MODE13_PERF_CASES");
    }
    const bool own_work = work.empty();
    if (own_work) {
        work = fs::temp_directory_path() / ("mode13-whole-process-" + std::to_string(getpid()));
    }
    fs::create_directories(work);

    const std::string load_start = bench::load_average();
    const fs::path demo = work / "demo";
    run({tool, "demo", demo.string()}, work / "errors", false);
    write_face_character(bench::make_small_face_scene(100000), work / "faces-1e5");
    write_face_character(bench::make_small_face_scene(1000000), work / "faces-1e6");
    // Mid-sized faces, about 64 pixels each, in grids over the screen.
    write_face_character(bench::make_sized_triangle_scene(1000, 64.0), work / "faces-64px-1e3");
    write_face_character(bench::make_sized_triangle_scene(10000, 64.0), work / "faces-64px-1e4");

    const std::string file = (work / "frames.raw").string();
    // mode13-tool render on one thread, and mode13-straight, over dir.
    const auto pair = [&](const std::string& name, const fs::path& dir, long passes, const std::string& raw) {
        const std::string n = std::to_string(passes);
        return Case{name,
                    {tool, "render", dir.string(), "--threads", "1", "--passes", n, "--raw", raw},
                    {straight, dir.string(), "--passes", n, "--raw", raw},
                    raw == "-",
                    {},
                    {}};
    };
    std::vector<Case> cases = {
        pair("demo, first frame (1 pass to a file)", demo, 1, file),
        pair("demo, to the first frame's bytes (pipe)", demo, 30, "-"),
    };
    Case all_threads = pair("demo, first frame, default threads", demo, 1, file);
    all_threads.ours = {tool, "render", demo.string(), "--passes", "1", "--raw", file};
    cases.push_back(all_threads);
    // LD_PRELOAD splits its list at spaces and colons.
    if (present_hook.find_first_of(" :") != std::string::npos) {
        std::printf("(the window case needs a present hook whose path has no space or colon)\n");
        present_hook.clear();
    }
    if (!viewer.empty() && !straight_window.empty() && !present_hook.empty()) {
        const std::vector<std::string> window_env = {"SDL_VIDEODRIVER=dummy", "LD_PRELOAD=" + present_hook};
        cases.push_back(Case{"mode13 window, first frame (SDL dummy video)",
                             {viewer, demo.string(), "--threads", "1"},
                             {straight_window, demo.string()},
                             false,
                             window_env,
                             window_env});
    } else {
        std::printf("(no window case: give --viewer PROGRAM --straight-window PROGRAM --present-hook LIBRARY)\n");
    }
    cases.push_back(pair("demo, 1000 passes to /dev/null", demo, 1000, "/dev/null"));
    cases.push_back(pair("demo, 1000 passes to a file", demo, 1000, file));
    cases.push_back(pair("10^5 small faces, 100 passes", work / "faces-1e5", 100, "/dev/null"));
    cases.push_back(pair("10^6 small faces, 10 passes", work / "faces-1e6", 10, "/dev/null"));
    cases.push_back(pair("10^3 faces of 64 pixels, 1000 passes", work / "faces-64px-1e3", 1000, "/dev/null"));
    cases.push_back(pair("10^4 faces of 64 pixels, 100 passes", work / "faces-64px-1e4", 100, "/dev/null"));
    if (!cases_dir.empty() && fs::is_directory(fs::path(cases_dir) / "huge-faces")) {
        cases.push_back(pair("huge faces, 20 passes", fs::path(cases_dir) / "huge-faces", 20, "/dev/null"));
    } else {
        std::printf("(no huge-faces case: give --cases DIR or MODE13_PERF_CASES)\n");
    }

    std::printf("machine: %s, %d usable cores, load average at the start %s\n",
                bench::processor_name().c_str(), bench::usable_cores(), load_start.c_str());
    std::printf("one thread, medians of %d pairs run in turn; ms; ratio = straightforward / ours\n\n", pairs);
    std::printf("| case | ours | straightforward | ratio |\n| --- | --- | --- | --- |\n");
    std::vector<double> file_cost;
    for (const Case& c : cases) {
        const fs::path errors = work / "errors";
        // One run of each first, untimed, so that both find the files read.
        run(c.ours, errors, c.to_pipe, c.ours_env);
        run(c.theirs, errors, c.to_pipe, c.theirs_env);
        std::vector<double> a, b;
        for (int round = 0; round < pairs; ++round) {
            const RunTime ta = run(c.ours, errors, c.to_pipe, c.ours_env);
            const RunTime tb = run(c.theirs, errors, c.to_pipe, c.theirs_env);
            a.push_back(c.to_pipe ? ta.first_frame : ta.total);
            b.push_back(c.to_pipe ? tb.first_frame : tb.total);
        }
        const double ma = median(a), mb = median(b);
        std::printf("| %s | %.2f | %.2f | %.2f |\n", c.name.c_str(), ma, mb, mb / ma);
        std::fflush(stdout);
        if (c.name.starts_with("demo, 1000 passes")) {
            file_cost.push_back(ma);
            file_cost.push_back(mb);
        }
    }
    if (file_cost.size() == 4) {
        std::printf("\nwriting a frame to a file: %.1f us a pass ours, %.1f us straightforward\n",
                    (file_cost[2] - file_cost[0]), (file_cost[3] - file_cost[1]));
    }
    std::printf("load average at the end %s\n", bench::load_average().c_str());
    if (own_work) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    return 0;
}
