// mode13 as a person runs it: a real window on an X server of its own
// (Xvfb), keys typed with xdotool, screenshots taken from the server and
// compared with the frames that mode13-tool render draws for the same folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_files.h"

// Last: Xlib's macros (None, Status, True, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int width = 320;
constexpr int height = 200;
constexpr int frame_bytes = width * height;

// --- files -------------------------------------------------------------------

using test::read_file;
using test::read_text;
using test::TempDir;

// Screen colours of the palette at the end of a PCX file: the file's 8-bit
// components cut to the DAC's 6 bits, then widened back as the window does.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::vector<Rgb> screen_colours(const fs::path& pcx) {
    const auto bytes = read_file(pcx);
    std::vector<Rgb> colours(256);
    if (bytes.size() < 768) {
        return colours;
    }
    auto widen = [](uint8_t file_value) {
        const int v = file_value >> 2;
        return static_cast<uint8_t>((v << 2) | (v >> 4));
    };
    const uint8_t* p = bytes.data() + bytes.size() - 768;
    for (int i = 0; i < 256; ++i) {
        colours[i] = {widen(p[3 * i]), widen(p[3 * i + 1]), widen(p[3 * i + 2])};
    }
    return colours;
}

// --- processes ---------------------------------------------------------------

struct Spawn {
    std::vector<std::string> argv;
    fs::path cwd = ".";
    fs::path out = "/dev/null";  // stdout and stderr go to these files
    fs::path err = "/dev/null";
    std::optional<std::string> display = std::nullopt;  // DISPLAY, or none at all
    bool ignore_hangup = false;                         // started as nohup starts it
    std::optional<std::string> locale = std::nullopt;   // LC_ALL, when given
};

pid_t spawn(const Spawn& s) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Should the test program die, its children die with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(s.cwd.c_str()) != 0) {
            _exit(126);
        }
        const int out = open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The viewer chooses its own video driver, as it would on a desktop.
        unsetenv("SDL_VIDEODRIVER");
        // In the sanitizer build the viewer's memory errors still stop it,
        // but its leak check is left to the window tests on SDL's dummy
        // driver: on a real X server SDL unloads the X11 and D-Bus
        // libraries at exit, and the few allocations they keep for the
        // process are then reported with stacks no suppression can name.
        const char* asan = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        signal(SIGHUP, s.ignore_hangup ? SIG_IGN : SIG_DFL);
        if (s.locale) {
            setenv("LC_ALL", s.locale->c_str(), 1);
        }
        if (s.display) {
            setenv("DISPLAY", s.display->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        std::vector<char*> argv;
        for (const std::string& a : s.argv) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or none if the process is still running after the wait;
// a process killed by a signal gives 128 + the signal.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() > end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

void kill_and_reap(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int run(Spawn s, std::chrono::milliseconds limit = 60s) {
    const pid_t pid = spawn(s);
    const auto status = wait_exit(pid, limit);
    if (!status) {
        kill_and_reap(pid);
        return -1;
    }
    return *status;
}

// --- the folder and its frames -------------------------------------------------

struct Folder {
    TempDir dir;
    std::vector<Rgb> colours;
};

// The demo character, which every test here needs: a missing one is a
// failure, not a quieter test.
void fill_folder(Folder& folder) {
    const fs::path& dir = folder.dir.path;
    ASSERT_EQ(run({.argv = {MODE13_TOOL, "demo", dir.string()}}), 0);
    for (const char* name : {"zembrolt.3ds", "zembrolt.vue", "title2.pcx"}) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
    }
    folder.colours = screen_colours(dir / "title2.pcx");
}

// The frames the loop presents from the start view, one per pass, drawn by
// the headless machine; with a key script when keys is not empty, and
// render's other options.
std::vector<uint8_t> headless_frames(const Folder& folder, int passes, const std::string& keys = "",
                                     const std::vector<std::string>& options = {}) {
    const fs::path& dir = folder.dir.path;
    std::vector<std::string> argv = {MODE13_TOOL, "render", dir.string(), "--passes",
                                     std::to_string(passes), "--raw", (dir / "frames.raw").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!keys.empty()) {
        std::ofstream(dir / "keys.txt") << keys;
        argv.push_back("--keys");
        argv.push_back((dir / "keys.txt").string());
    }
    EXPECT_EQ(run({.argv = argv, .err = dir / "render.err"}), 0) << read_text(dir / "render.err");
    auto frames = read_file(dir / "frames.raw");
    fs::remove(dir / "frames.raw");
    EXPECT_EQ(frames.size(), static_cast<size_t>(passes) * frame_bytes);
    return frames;
}

// Gives the mesh file a clip record of the given rate (the chunk 0x6D13 at
// the end of its main chunk, which spans the file): rate, start and end as
// 64-bit floats, then the clip's name and its zero byte.
void append_clip_record(const fs::path& mesh, double rate) {
    auto bytes = read_file(mesh);
    const auto put = [&](uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    const auto put_double = [&](double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        put(bits, 8);
    };
    put(0x6D13, 2);
    put(6 + 24 + 5, 4);
    put_double(rate);
    put_double(0.0);
    put_double(290.0);
    for (const char c : std::string("slow")) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    bytes.push_back(0);
    const auto size = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) {
        bytes[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    }
    std::ofstream(mesh, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// --- the X server ------------------------------------------------------------

pid_t xvfb_pid = -1;
std::string xvfb_display;
std::string xvfb_failure;

// Starts Xvfb on a display number it finds free itself (-displayfd writes
// the number back once the server is ready for clients).
void start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) {
        xvfb_failure = "no pipe";
        return;
    }
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const int none = open("/dev/null", O_RDWR);
        dup2(none, 0);
        dup2(none, 1);
        dup2(none, 2);
        // -noreset: the server would otherwise reset, refusing connections
        // for a moment, each time its last client (a test's) goes.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
        if (poll(&p, 1, 100) > 0) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        const auto status = wait_exit(pid, 0ms);
        if (!status) {
            kill_and_reap(pid);
        }
        xvfb_failure = status && *status == 127 ? "Xvfb is not installed"
                                                : "Xvfb did not start (status " +
                                                      (status ? std::to_string(*status) : "none") + ")";
        return;
    }
    xvfb_pid = pid;
    xvfb_display = ":" + number.substr(0, number.find('\n'));
}

void stop_xvfb() {
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        if (!wait_exit(xvfb_pid, 5s)) {
            kill_and_reap(xvfb_pid);
        }
        xvfb_pid = -1;
    }
}

struct Screenshot {
    int w = 0, h = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

Screenshot grab(Display* display, Window window) {
    Screenshot shot;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return shot;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        return shot;
    }
    shot.w = attributes.width;
    shot.h = attributes.height;
    shot.pixels.resize(static_cast<size_t>(shot.w) * shot.h);
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
              bs = shift_of(image->blue_mask);
    for (int y = 0; y < shot.h; ++y) {
        for (int x = 0; x < shot.w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot.pixels[static_cast<size_t>(y) * shot.w + x] = {
                static_cast<uint8_t>((p & image->red_mask) >> rs),
                static_cast<uint8_t>((p & image->green_mask) >> gs),
                static_cast<uint8_t>((p & image->blue_mask) >> bs)};
        }
    }
    XDestroyImage(image);
    return shot;
}

// Kept beside the test binary, to look at when a check fails.
void save_png(const Screenshot& shot, const std::string& name) {
    const fs::path dir = fs::path(MODE13_SCREENSHOTS);
    fs::create_directories(dir);
    FILE* file = std::fopen((dir / (name + ".png")).c_str(), "wb");
    if (!file) {
        return;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(shot.w), static_cast<png_uint_32>(shot.h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < shot.h; ++y) {
        png_write_row(png, reinterpret_cast<png_const_bytep>(&shot.pixels[static_cast<size_t>(y) * shot.w]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Where a 320 x 200 screen shown at 4:3 lands in a w x h window.
struct Area {
    int x, y, w, h;
};

Area four_by_three(int w, int h) {
    Area a{0, 0, w, w * 3 / 4};
    if (a.h > h) {
        a.h = h;
        a.w = h * 4 / 3;
    }
    a.x = (w - a.w) / 2;
    a.y = (h - a.h) / 2;
    return a;
}

// The colour at the centre of each screen pixel's block in the screenshot,
// rows of 320.
std::vector<Rgb> block_centres(const Screenshot& shot) {
    const Area a = four_by_three(shot.w, shot.h);
    std::vector<Rgb> centres;
    centres.reserve(frame_bytes);
    for (int y = 0; y < height; ++y) {
        const int sy = a.y + (2 * y + 1) * a.h / (2 * height);
        for (int x = 0; x < width; ++x) {
            centres.push_back(shot.at(a.x + (2 * x + 1) * a.w / (2 * width), sy));
        }
    }
    return centres;
}

// The most of the screen's 64000 pixels that any one of the frames shows in
// the screenshot, each in its palette colour at the centre of its block.
int best_match(const Screenshot& shot, const std::vector<uint8_t>& frames, const std::vector<Rgb>& colours) {
    if (shot.w == 0) {
        return 0;
    }
    const std::vector<Rgb> centres = block_centres(shot);
    int best = 0;
    for (size_t at = 0; at + frame_bytes <= frames.size() && best < frame_bytes; at += frame_bytes) {
        const uint8_t* frame = frames.data() + at;
        int missed = 0;
        for (int i = 0; i < frame_bytes && missed <= frame_bytes - best; ++i) {
            missed += !(centres[i] == colours[frame[i]]);
        }
        best = std::max(best, frame_bytes - missed);
    }
    return best;
}

// Non-black pixels outside the 4:3 picture.
int lit_bar_pixels(const Screenshot& shot) {
    const Area a = four_by_three(shot.w, shot.h);
    int lit = 0;
    for (int y = 0; y < shot.h; ++y) {
        for (int x = 0; x < shot.w; ++x) {
            const bool inside = x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
            lit += !inside && !(shot.at(x, y) == Rgb{0, 0, 0});
        }
    }
    return lit;
}

// --- the tests ---------------------------------------------------------------

class Viewer : public testing::Test {
protected:
    static void SetUpTestSuite() { start_xvfb(); }
    static void TearDownTestSuite() { stop_xvfb(); }

    void SetUp() override {
        if (xvfb_pid < 0) {
            GTEST_SKIP() << "no X server for the window: " << xvfb_failure;
        }
        display = XOpenDisplay(xvfb_display.c_str());
        ASSERT_NE(display, nullptr) << "cannot connect to Xvfb on " << xvfb_display;
        // A request on a window that has just gone (the viewer ended) is
        // a failed screenshot, not the end of the test program.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        fill_folder(folder);
    }

    void TearDown() override {
        if (viewer > 0) {
            kill_and_reap(viewer);
        }
        if (display) {
            XCloseDisplay(display);
        }
    }

    void start_viewer(const std::vector<std::string>& args = {}, bool ignore_hangup = false,
                      std::optional<std::string> locale = std::nullopt) {
        std::vector<std::string> argv = {MODE13_VIEWER};
        argv.insert(argv.end(), args.begin(), args.end());
        viewer = spawn({.argv = argv,
                        .cwd = folder.dir.path,
                        .out = folder.dir.path / "viewer.out",
                        .err = folder.dir.path / "viewer.err",
                        .display = xvfb_display,
                        .ignore_hangup = ignore_hangup,
                        .locale = locale});
    }

    // The viewer's window once it shows a frame; 0 when none came.
    Window window_with_a_frame() {
        const Window window = find_window();
        if (window == 0) {
            return 0;
        }
        const Screenshot shot = shot_until(window, [](const Screenshot& s) {
            return std::any_of(s.pixels.begin(), s.pixels.end(), [](Rgb p) { return !(p == Rgb{0, 0, 0}); });
        });
        return shot.w > 0 ? window : 0;
    }

    std::string viewer_stderr() { return read_text(folder.dir.path / "viewer.err"); }

    // The viewer's top-level window, once it is on the screen.
    Window find_window() {
        const auto end = Clock::now() + 20s;
        while (Clock::now() < end) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
                for (unsigned i = 0; i < count && !found; ++i) {
                    char* name = nullptr;
                    XWindowAttributes attributes;
                    if (XFetchName(display, children[i], &name) && name) {
                        if (std::string(name).starts_with("mode13") &&
                            XGetWindowAttributes(display, children[i], &attributes) &&
                            attributes.map_state == IsViewable) {
                            found = children[i];
                        }
                        XFree(name);
                    }
                }
                XFree(children);
            }
            if (found) {
                // With no window manager the window stays where SDL put it;
                // a screenshot needs all of it on the screen, even resized.
                XMoveWindow(display, found, 0, 0);
                XSync(display, False);
                return found;
            }
            if (wait_exit(viewer, 0ms)) {
                viewer = -1;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no window named mode13 appeared; the viewer said: " << viewer_stderr();
        return 0;
    }

    // Takes screenshots until one passes the check or time runs out; gives
    // the last one.
    template <typename Check>
    Screenshot shot_until(Window window, Check check, std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        Screenshot shot;
        do {
            shot = grab(display, window);
            if (shot.w > 0 && check(shot)) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < end);
        return shot;
    }

    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run({.argv = args, .display = xvfb_display}, 20s);
    }

    void focus(Window window) {
        ASSERT_EQ(xdotool({"windowfocus", "--sync", std::to_string(window)}), 0);
    }

    // Ends the viewer the given way and checks that it ends in time, with
    // status 0 and without a word.
    void expect_clean_end(const char* how) {
        const auto start = Clock::now();
        const auto status = wait_exit(viewer, 5s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        ASSERT_TRUE(status) << "the viewer still runs 5 s after " << how;
        viewer = -1;
        EXPECT_EQ(*status, 0) << viewer_stderr();
        EXPECT_EQ(viewer_stderr(), "");
        EXPECT_EQ(read_text(folder.dir.path / "viewer.out"), "");
        std::cout << "ended " << took.count() << " ms after " << how << "\n";
    }

    // Run with args at an animation rate of 0.1: see the tests that call it.
    void expect_keys_answer_at_every_refresh(const std::vector<std::string>& args);

    Display* display = nullptr;
    Folder folder;
    pid_t viewer = -1;
};

// The frames of the first passes from the start view: a pass's frame keeps
// a few pixels of the depth left by earlier passes, so it is compared with
// frames of about the same pass, not only with the first cycle of 29.
constexpr int early_passes = 300;
// A view turned by a held arrow differs from every start-view frame in at
// least this many pixels; passes alone differ in a few dozen.
constexpr int turned_pixels = 500;

TEST_F(Viewer, ShowsTheFrameAt4By3LetterboxedAndEndsOnEsc) {
    const auto frames = headless_frames(folder, early_passes);
    start_viewer();
    const Window window = find_window();
    ASSERT_NE(window, 0u);

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 960);
    EXPECT_EQ(attributes.height, 720);

    // Some pass's frame, every pixel in its palette colour, blocks of 3 x 3.6.
    auto shows_a_frame = [&](const Screenshot& s) {
        return best_match(s, frames, folder.colours) == frame_bytes && lit_bar_pixels(s) == 0;
    };
    Screenshot shot = shot_until(window, shows_a_frame);
    save_png(shot, "window-960x720");
    EXPECT_EQ(best_match(shot, frames, folder.colours), frame_bytes)
        << "the window shows no frame of the first " << early_passes << " passes";

    // Wider than 4:3: the same picture, 960 x 720 between black bars.
    XResizeWindow(display, window, 1200, 720);
    XSync(display, False);
    shot = shot_until(window, [&](const Screenshot& s) { return s.w == 1200 && shows_a_frame(s); });
    save_png(shot, "window-1200x720");
    EXPECT_EQ(shot.w, 1200);
    EXPECT_EQ(best_match(shot, frames, folder.colours), frame_bytes);
    EXPECT_EQ(lit_bar_pixels(shot), 0);

    ASSERT_NO_FATAL_FAILURE(focus(window));
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    expect_clean_end("Esc");
}

// Alt+Enter on an X server without a window manager: the window itself
// takes the whole display and shows the whole picture at 4:3 in it, not an
// enlarged corner; a second Alt+Enter gives the window its size back.
TEST_F(Viewer, AltEnterWithoutAWindowManagerShowsTheWholePicture) {
    const auto frames = headless_frames(folder, early_passes);
    start_viewer();
    const Window window = find_window();
    ASSERT_NE(window, 0u);
    auto whole_at = [&](int w, int h) {
        return [&, w, h](const Screenshot& s) {
            return s.w == w && s.h == h && best_match(s, frames, folder.colours) == frame_bytes &&
                   lit_bar_pixels(s) == 0;
        };
    };
    ASSERT_GT(shot_until(window, whole_at(960, 720)).w, 0);
    ASSERT_NO_FATAL_FAILURE(focus(window));
    ASSERT_EQ(xdotool({"key", "alt+Return"}), 0);
    Screenshot shot = shot_until(window, whole_at(1280, 1024));
    save_png(shot, "alt-enter-without-window-manager");
    EXPECT_EQ(shot.w, 1280);
    EXPECT_EQ(shot.h, 1024);
    EXPECT_EQ(best_match(shot, frames, folder.colours), frame_bytes) << "the picture is not whole";
    EXPECT_EQ(lit_bar_pixels(shot), 0);

    ASSERT_EQ(xdotool({"key", "alt+Return"}), 0);
    shot = shot_until(window, whole_at(960, 720));
    EXPECT_EQ(shot.w, 960);
    EXPECT_EQ(best_match(shot, frames, folder.colours), frame_bytes);
}

TEST_F(Viewer, TurnsWhileAnArrowIsHeld) {
    const auto still = headless_frames(folder, early_passes);
    ASSERT_NE(still, headless_frames(folder, early_passes, "1: e0 4b\n")) << "turning changes nothing headless";
    start_viewer();
    const Window window = find_window();
    ASSERT_NE(window, 0u);
    Screenshot shot = shot_until(window, [&](const Screenshot& s) {
        return best_match(s, still, folder.colours) == frame_bytes;
    });
    ASSERT_EQ(best_match(shot, still, folder.colours), frame_bytes) << "no frame of the start view";

    // Held, the left arrow turns the view a step each pass, until the
    // character stands differently from every frame of the start view.
    ASSERT_NO_FATAL_FAILURE(focus(window));
    ASSERT_EQ(xdotool({"keydown", "Left"}), 0);
    auto turned = [&](const Screenshot& s) {
        return s.w > 0 && best_match(s, still, folder.colours) <= frame_bytes - turned_pixels;
    };
    shot = shot_until(window, turned);
    ASSERT_EQ(xdotool({"keyup", "Left"}), 0);
    save_png(shot, "window-turned");
    EXPECT_TRUE(turned(shot)) << "the view did not turn: a start-view frame still shows "
                              << best_match(shot, still, folder.colours) << " of 64000 pixels";

    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    expect_clean_end("Esc");
}

TEST_F(Viewer, StartsFromTheViewItIsGiven) {
    const std::vector<std::string> view = {"--view", "135,60,1100"};
    const auto start = headless_frames(folder, early_passes);
    const auto given = headless_frames(folder, early_passes, "", view);
    start_viewer(view);
    const Window window = find_window();
    ASSERT_NE(window, 0u);
    const Screenshot shot = shot_until(
        window, [&](const Screenshot& s) { return best_match(s, given, folder.colours) == frame_bytes; });
    EXPECT_EQ(best_match(shot, given, folder.colours), frame_bytes)
        << "no frame of render --view 135,60,1100";
    EXPECT_LE(best_match(shot, start, folder.colours), frame_bytes - turned_pixels) << "a start-view frame";

    ASSERT_NO_FATAL_FAILURE(focus(window));
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    expect_clean_end("Esc");
}

// Far below the display's rate the animation steps every 10 s, while a
// pass still runs at every refresh: a held arrow turns the view before the
// next step, the frame staying frame 1 (the frames of a run paused at
// frame 1 and turned by the same key), and Esc ends the viewer at once.
void Viewer::expect_keys_answer_at_every_refresh(const std::vector<std::string>& args) {
    const auto first = headless_frames(folder, 1);
    const auto held_and_turned = headless_frames(folder, early_passes, "0: 39 b9\n1: e0 4b\n");
    start_viewer(args);
    const Window window = find_window();
    ASSERT_NE(window, 0u);
    const auto shown = Clock::now();
    Screenshot shot = shot_until(
        window, [&](const Screenshot& s) { return best_match(s, first, folder.colours) == frame_bytes; });
    ASSERT_EQ(best_match(shot, first, folder.colours), frame_bytes)
        << "frame 1 of the start view is not shown";

    ASSERT_NO_FATAL_FAILURE(focus(window));
    ASSERT_EQ(xdotool({"keydown", "Left"}), 0);
    auto turned = [&](const Screenshot& s) {
        return s.w > 0 && best_match(s, first, folder.colours) <= frame_bytes - turned_pixels;
    };
    shot = shot_until(window, turned, 8s);
    const auto turned_after = Clock::now() - shown;
    ASSERT_EQ(xdotool({"keyup", "Left"}), 0);
    save_png(shot, "window-turned-at-rate-0.1");
    ASSERT_TRUE(turned(shot)) << "the view did not turn while the animation held frame 1";
    EXPECT_LT(turned_after, 9s) << "the view turned only after the next animation step";
    EXPECT_EQ(best_match(shot, held_and_turned, folder.colours), frame_bytes)
        << "the turned view does not show frame 1";

    const auto pressed = Clock::now();
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    const auto status = wait_exit(viewer, 5s);
    const auto took = Clock::now() - pressed;
    ASSERT_TRUE(status) << "the viewer still runs 5 s after Esc";
    viewer = -1;
    EXPECT_EQ(*status, 0) << viewer_stderr();
    EXPECT_LT(took, 500ms) << "Esc took "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST_F(Viewer, KeysAnswerAtEveryRefreshAtASlowRate) {
    expect_keys_answer_at_every_refresh({"--rate", "0.1"});
}

// The same rate from the mesh file's clip record, without --rate.
TEST_F(Viewer, PlaysAtTheRateOfTheFilesClip) {
    append_clip_record(folder.dir.path / "zembrolt.3ds", 0.1);
    expect_keys_answer_at_every_refresh({});
}

TEST_F(Viewer, EndsWhenTheWindowIsClosed) {
    start_viewer();
    const Window window = find_window();
    ASSERT_NE(window, 0u);
    // Closed while the loop runs: once a frame is up.
    const Screenshot shot = shot_until(window, [](const Screenshot& s) {
        return std::any_of(s.pixels.begin(), s.pixels.end(), [](Rgb p) { return !(p == Rgb{0, 0, 0}); });
    });
    ASSERT_GT(shot.w, 0);
    // What a window manager's close button sends.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    expect_clean_end("the window was closed");
}

// Ctrl+C or kill while the loop runs: the display is given back and the
// viewer ends by that very signal, as mode13-tool does and as a shell
// expects of an interrupted program, without a word.
TEST_F(Viewer, EndsByTheSignalThatStopsIt) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        start_viewer();
        ASSERT_NE(window_with_a_frame(), 0u);
        kill(viewer, signal);
        const auto status = wait_exit(viewer, 5s);
        ASSERT_TRUE(status) << "the viewer still runs 5 s after the signal";
        viewer = -1;
        EXPECT_EQ(*status, 128 + signal) << viewer_stderr();
        EXPECT_EQ(viewer_stderr(), "");
    }
}

// A window property's bytes as the server holds them, when it has that type.
std::optional<std::string> text_property(Display* display, Window window, const char* name,
                                         const char* type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False,
                           XInternAtom(display, type, False), &actual, &format, &count, &after,
                           &data) != Success ||
        !data) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (actual == XInternAtom(display, type, False) && format == 8) {
        text = std::string(reinterpret_cast<const char*>(data), count);
    }
    XFree(data);
    return text;
}

// The title a window manager shows, under a locale of UTF-8 and under the
// plain C one: _NET_WM_NAME in UTF-8 with the dash, WM_NAME in ASCII.
TEST_F(Viewer, TitleIsUtf8ForWindowManagersAndAsciiInWmName) {
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(std::string("LC_ALL=") + locale);
        start_viewer({}, false, locale);
        const Window window = window_with_a_frame();
        ASSERT_NE(window, 0u);
        ASSERT_NO_FATAL_FAILURE(focus(window));
        ASSERT_EQ(xdotool({"key", "space"}), 0);
        std::optional<std::string> utf8, ascii;
        const auto end = Clock::now() + 10s;
        do {
            std::this_thread::sleep_for(50ms);
            utf8 = text_property(display, window, "_NET_WM_NAME", "UTF8_STRING");
            ascii = text_property(display, window, "WM_NAME", "STRING");
        } while ((!utf8 || *utf8 == "mode13") && Clock::now() < end);
        ASSERT_TRUE(utf8 && ascii);
        const std::string paused = "mode13 \u2014 paused at frame ";
        ASSERT_TRUE(utf8->starts_with(paused)) << *utf8;
        const std::string frame = utf8->substr(paused.size());
        EXPECT_TRUE(!frame.empty() && frame.find_first_not_of("0123456789") == std::string::npos) << *utf8;
        EXPECT_EQ(*ascii, "mode13 - paused at frame " + frame);
        kill_and_reap(viewer);
        viewer = -1;
    }
}

// Started under nohup, a hang-up goes by unnoticed; the viewer still ends
// by the next signal that is not ignored.
TEST_F(Viewer, IgnoredHangUpStaysIgnored) {
    start_viewer({}, true);
    ASSERT_NE(window_with_a_frame(), 0u);
    kill(viewer, SIGHUP);
    EXPECT_FALSE(wait_exit(viewer, 1s)) << "the viewer ended on a hang-up that nohup ignores";
    kill(viewer, SIGTERM);
    const auto status = wait_exit(viewer, 5s);
    ASSERT_TRUE(status);
    viewer = -1;
    EXPECT_EQ(*status, 128 + SIGTERM) << viewer_stderr();
}

// A file put in place as an editor or mode13-tool import saves it: written
// under another name beside it, then renamed over it.
void save_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".new");
    test::write_file(temporary, bytes);
    fs::rename(temporary, path);
}

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The demo's script with every frame holding frame 0's transforms: the
// figure stands still in its rest pose, which the walk never shows.
std::string rest_pose_script(const std::string& script) {
    const size_t first = script.find("frame 0\n");
    const size_t second = script.find("frame 1\n");
    if (first == std::string::npos || second == std::string::npos) {
        ADD_FAILURE() << "the demo's script has no frames 0 and 1";
        return script;
    }
    const std::string rest = script.substr(first + 8, second - first - 8);
    std::string out = script.substr(0, first);
    for (int frame = 0; frame <= 29; ++frame) {
        out += "frame " + std::to_string(frame) + "\n" + rest;
    }
    return out;
}

std::string window_title(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// A frame drawn at a later pass than the first 300 may settle up to a few
// dozen pixels of tied depths otherwise: this many pixels still show it.
constexpr int later_pass_pixels = frame_bytes - 100;

TEST_F(Viewer, WatchTakesChangedFilesAndKeepsTheLastGoodCharacter) {
    const fs::path dir = folder.dir.path;
    const auto walk_script = test::read_file(dir / "zembrolt.vue");
    const auto mesh = test::read_file(dir / "zembrolt.3ds");
    const auto walk = headless_frames(folder, early_passes);
    // The same figure in its rest pose, drawn in a folder of its own.
    Folder rest;
    ASSERT_NO_FATAL_FAILURE(fill_folder(rest));
    const std::string rest_script = rest_pose_script(read_text(dir / "zembrolt.vue"));
    test::write_text(rest.dir.path / "zembrolt.vue", rest_script);
    const auto still = headless_frames(rest, early_passes);
    int alike = 0;  // the most pixels a frame of the walk shares with the rest pose
    for (size_t at = 0; at + frame_bytes <= walk.size(); at += frame_bytes) {
        int same = 0;
        for (int i = 0; i < frame_bytes; ++i) {
            same += walk[at + static_cast<size_t>(i)] == still[static_cast<size_t>(i)];
        }
        alike = std::max(alike, same);
    }
    ASSERT_LE(alike, frame_bytes - turned_pixels) << "the rest pose looks like a frame of the walk";

    start_viewer({"--watch"});
    const Window window = find_window();
    ASSERT_NE(window, 0u);
    auto shows = [&](const std::vector<uint8_t>& frames) {
        return [&frames, this](const Screenshot& s) { return best_match(s, frames, folder.colours) >= later_pass_pixels; };
    };
    Screenshot shot = shot_until(window, shows(walk));
    ASSERT_GE(best_match(shot, walk, folder.colours), later_pass_pixels) << "the walk is not shown";

    // A new script: the rest pose is shown, without a restart.
    save_file(dir / "zembrolt.vue", bytes_of(rest_script));
    shot = shot_until(window, shows(still));
    save_png(shot, "watch-rest-pose");
    ASSERT_GE(best_match(shot, still, folder.colours), later_pass_pixels) << "the new script was not taken";

    // A broken mesh file: one line, in the title too, and the last good
    // character stays.
    save_file(dir / "zembrolt.3ds", {0x4d, 0x4d, 12, 0, 0, 0, 2, 0, 0, 0, 0, 0});
    const std::string refusal = "./zembrolt.3ds: byte 6: chunk length 0 is below the 6 bytes of its header\n";
    const auto end = Clock::now() + 10s;
    while (viewer_stderr().empty() && Clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(viewer_stderr(), refusal);
    EXPECT_FALSE(wait_exit(viewer, 0ms)) << "the viewer ended on a refused file";
    EXPECT_NE(window_title(display, window).find(refusal.substr(0, refusal.size() - 1)), std::string::npos)
        << window_title(display, window);
    shot = shot_until(window, shows(still));
    EXPECT_GE(best_match(shot, still, folder.colours), later_pass_pixels) << "the last good character is gone";

    // The mesh fixed, but a picture that cannot be read: its own line, and
    // still the last good character.
    const auto picture = test::read_file(dir / "title2.pcx");
    save_file(dir / "zembrolt.3ds", mesh);
    fs::remove(dir / "title2.pcx");
    fs::create_directory(dir / "title2.pcx");
    const auto second_end = Clock::now() + 10s;
    while (viewer_stderr() == refusal && Clock::now() < second_end) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(1s);
    const std::string said = viewer_stderr();
    ASSERT_TRUE(said.starts_with(refusal)) << said;
    const std::string unreadable = said.substr(refusal.size());
    EXPECT_TRUE(unreadable.starts_with("./title2.pcx: ")) << said;
    EXPECT_EQ(std::count(unreadable.begin(), unreadable.end(), '\n'), 1) << said;
    shot = shot_until(window, shows(still));
    EXPECT_GE(best_match(shot, still, folder.colours), later_pass_pixels) << "the last good character is gone";

    // All fixed, and the walk back: taken, and the title is the name again.
    fs::remove(dir / "title2.pcx");
    save_file(dir / "title2.pcx", picture);
    save_file(dir / "zembrolt.vue", walk_script);
    shot = shot_until(window, shows(walk));
    save_png(shot, "watch-fixed");
    EXPECT_GE(best_match(shot, walk, folder.colours), later_pass_pixels) << "the fixed files were not taken";
    EXPECT_EQ(window_title(display, window), "mode13");
    EXPECT_EQ(viewer_stderr(), said);

    ASSERT_NO_FATAL_FAILURE(focus(window));
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    const auto status = wait_exit(viewer, 5s);
    ASSERT_TRUE(status);
    viewer = -1;
    EXPECT_EQ(*status, 0);
}

// A mesh file whose walk stops early: the viewer shows what it read, and
// says what check says, on stderr and in the title.
TEST_F(Viewer, SaysCheckWarningsOnStderrAndInTheTitle) {
    const fs::path mesh = folder.dir.path / "zembrolt.3ds";
    auto bytes = read_file(mesh);
    const size_t at = bytes.size();
    for (const uint8_t byte : {0x00, 0xB0, 0xF4, 0x01, 0x00, 0x00}) {  // chunk 0xB000 of length 500
        bytes.push_back(byte);
    }
    test::write_file(mesh, bytes);
    const std::string warning = "warning: ./zembrolt.3ds: byte " + std::to_string(at) +
                                ": chunk 0xB000 of length 500 runs past the end of the file (" +
                                std::to_string(bytes.size()) +
                                " bytes): the walk stops there, so nothing after it is read";
    ASSERT_EQ(
        run({.argv = {MODE13_TOOL, "check", folder.dir.path.string()}, .err = folder.dir.path / "check.err"}),
        0);
    const std::string check_said = read_text(folder.dir.path / "check.err");
    ASSERT_EQ(check_said, "warning: " + folder.dir.path.string() + warning.substr(10) + "\n");

    start_viewer();
    const Window window = window_with_a_frame();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(viewer_stderr(), warning + "\n");
    EXPECT_EQ(window_title(display, window), "mode13 - " + warning);
}

// The window opens while the files are read; a script that is refused
// still ends the viewer with its one line and status 1, the display closed
// again without a frame.
TEST_F(Viewer, RefusedFilesWithADisplaySayWhyInOneLine) {
    {
        std::ofstream script(folder.dir.path / "zembrolt.vue", std::ios::trunc);
        script << "frame one\n";
    }
    start_viewer();
    const auto status = wait_exit(viewer, 20s);
    ASSERT_TRUE(status);
    viewer = -1;
    EXPECT_EQ(*status, 1);
    const std::string err = viewer_stderr();
    EXPECT_TRUE(err.starts_with("./zembrolt.vue:")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(ViewerWithoutDisplay, SaysSoInOneLineAndEndsWithStatus1) {
    Folder folder;
    ASSERT_NO_FATAL_FAILURE(fill_folder(folder));
    const TempDir& dir = folder.dir;
    const int status = run({.argv = {MODE13_VIEWER}, .cwd = dir.path, .err = dir.path / "err"}, 20s);
    EXPECT_EQ(status, 1);
    const std::string err = read_text(dir.path / "err");
    EXPECT_TRUE(err.starts_with("mode13: cannot open a window")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The viewer's own command line: help and version without a display, one
// line and status 2 for what it does not understand, status 1 for a folder
// whose files it cannot show.
TEST(ViewerCommandLine, HelpVersionAndUsageErrors) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;  // the start of each
    };
    const Case cases[] = {
        {{"--help"}, 0, "mode13: plays the animated character of DIR", ""},
        {{"-h"}, 0, "mode13: plays", ""},
        {{"--version"}, 0, "mode13 1.0.0\n", ""},
        {{"--bogus"}, 2, "", "mode13: unknown option '--bogus'; try 'mode13 --help'\n"},
        {{"a", "b"}, 2, "", "mode13: unexpected argument 'b'; try 'mode13 --help'\n"},
        {{"--threads", "many"},
         2,
         "",
         "mode13: --threads takes a whole number of threads from 0 (chosen frame by frame) to 256, not "
         "'many'; try 'mode13 "
         "--help'\n"},
        {{"--rate", "0"}, 2, "", "mode13: --rate takes frames a second from 0.01 to 1000, not '0'; try 'mode13 --help'\n"},
        {{"--rate", "14,5"}, 2, "",
         "mode13: --rate takes frames a second from 0.01 to 1000, not '14,5'; try 'mode13 --help'\n"},
        {{"--rate", "1e3"}, 2, "", "mode13: --rate takes frames a second from 0.01 to 1000, not '1e3'; try 'mode13 --help'\n"},
        {{"--view", "45,90,1200,1"},
         2,
         "",
         "mode13: --view takes YAW[,PITCH[,DISTANCE]] in whole degrees and scene units, not '45,90,1200,1'; "
         "try "
         "'mode13 --help'\n"},
        {{"nowhere"}, 1, "",
         "nowhere: no such folder; make the three files with 'mode13-tool demo DIR' (a demo character) or "
         "'mode13-tool import MODEL DIR' (from a model)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {MODE13_VIEWER};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(argv.back());
        EXPECT_EQ(run({.argv = argv, .cwd = dir.path, .out = dir.path / "out", .err = dir.path / "err"}, 20s), c.status);
        const std::string out = read_text(dir.path / "out");
        const std::string err = read_text(dir.path / "err");
        EXPECT_TRUE(out.starts_with(c.out)) << out;
        EXPECT_TRUE(err.starts_with(c.err)) << err;
        if (c.status != 0) {
            EXPECT_EQ(err, c.err);
        }
    }
}

}  // namespace
}  // namespace mode13
