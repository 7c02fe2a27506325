// mode13-straight: the viewer's headless run done the straightforward way,
// as the yardstick for whole-process timings. It reads the same three files
// with the same readers as mode13-tool render, draws every pass with the
// oracle renderer (one thread, each step in its plainest form) and writes
// the same raw frames:
//
//   mode13-straight DIR --passes N --raw FILE [--keys FILE]
//
// FILE "-" is standard output. Of a key script it acts on Esc and the view
// keys (arrows, "-", "=", Home); pausing, stepping and snapshots are left
// out, so a script that uses them gives other frames than mode13-tool's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/fault.h"
#include "assets/frames.h"
#include "bench/straight/straight_files.h"
#include "math/angle.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "tests/oracle/oracle.h"

namespace {

using namespace mode13;

struct Options {
    std::filesystem::path dir;
    long passes = 0;
    std::string raw;
    std::string keys;
};

int usage(const std::string& message) {
    std::fprintf(stderr, "mode13-straight: %s (usage: mode13-straight DIR --passes N --raw FILE [--keys FILE])\n",
                 message.c_str());
    return 2;
}

int failed(const Fault& fault) {
    print_fault(fault);
    return 1;
}

struct View {
    int32_t distance = 1200, pitch = 90, yaw = 0;
};

void apply_view_keys(View& view) {
    const View start;
    if (key_down[scan_left] != 0) view.yaw += 2;
    if (key_down[scan_right] != 0) view.yaw -= 2;
    if (key_down[scan_up] != 0) view.pitch += 2;
    if (key_down[scan_down] != 0) view.pitch -= 2;
    if (key_down[scan_minus] != 0) view.distance += 30;
    if (key_down[scan_equals] != 0) view.distance -= 30;
    if (key_down[scan_home] != 0) view = start;
}

int run(const Options& options) {
    std::vector<KeyDelivery> script;
    if (!options.keys.empty()) {
        if (auto error = read_key_script(options.keys, script)) {
            return failed(*error);
        }
    }
    Scene scene;
    std::vector<uint8_t> picture;
    std::array<uint8_t, palette_size> palette{};
    if (auto error = load_straight_files(options.dir, scene, picture, palette)) {
        return failed(*error);
    }
    FILE* out = options.raw == "-" ? stdout : std::fopen(options.raw.c_str(), "wb");
    if (out == nullptr) {
        return failed(Fault{options.raw, "", std::string("cannot be written: ") + std::strerror(errno)});
    }

    headless_set_key_script(std::move(script));
    install_key_handler();
    build_sine_table();
    oracle::Canvas canvas{std::vector<uint8_t>(screen_size), std::vector<float>(screen_size, 0.0f), picture, 0};
    View view;
    int32_t frame = 0;
    poll_keyboard();
    for (long pass = 1; pass <= options.passes && key_hit[scan_esc] == 0; ++pass) {
        poll_keyboard();
        frame = frame >= last_frame ? 1 : frame + 1;
        oracle::draw_scene(canvas, view.distance, view.pitch, view.yaw, 0, frame, scene.get());
        apply_view_keys(view);
        if (std::fwrite(canvas.frame.data(), 1, canvas.frame.size(), out) != canvas.frame.size()) {
            break;
        }
        // A reader at standard output gets each frame when it is drawn.
        if (out == stdout) {
            std::fflush(out);
        }
        oracle::advance_depth_bias(canvas);
    }
    release_sine_table();
    remove_key_handler();
    const bool ok = std::ferror(out) == 0;
    if ((out == stdout ? std::fflush(out) : std::fclose(out)) != 0 || !ok) {
        return failed(Fault{options.raw, "", "cannot be written"});
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--passes" && has_value) {
            char* end = nullptr;
            options.passes = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || options.passes < 1) {
                return usage("--passes takes a whole number, 1 or more");
            }
        } else if (arg == "--raw" && has_value) {
            options.raw = argv[++i];
        } else if (arg == "--keys" && has_value) {
            options.keys = argv[++i];
        } else if (arg.starts_with("--") || !options.dir.empty()) {
            return usage("unexpected '" + arg + "'");
        } else {
            options.dir = arg;
        }
    }
    if (options.dir.empty() || options.passes == 0 || options.raw.empty()) {
        return usage("give DIR, --passes and --raw");
    }
    return run(options);
}
