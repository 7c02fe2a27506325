// mode13-tool render: the viewer's start-up, frame loop and shutdown on the
// headless machine, with the presented frames written to files.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "driver/viewer.h"
#include "platform/headless.h"
#include "tools/commands.h"
#include "tools/image_writers.h"
#include "tools/key_script.h"

namespace mode13 {

namespace {

struct RenderOptions {
    std::filesystem::path dir = ".";
    long passes = -1;
    std::string keys, raw, png, gif;
    double fps = 30.0;
};

int fail(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

bool parse_long(std::string_view text, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

bool parse_double(std::string_view text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// Gives a message when the arguments are not understood.
std::optional<std::string> parse_options(Arguments args, RenderOptions& options) {
    bool have_dir = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.starts_with("--")) {
            if (i + 1 >= args.size()) {
                return std::string(arg) + " needs a value";
            }
            const std::string_view value = args[++i];
            if (arg == "--passes") {
                if (!parse_long(value, options.passes) || options.passes < 0) {
                    return "--passes takes a whole number of passes, not '" + std::string(value) + "'";
                }
            } else if (arg == "--keys") {
                options.keys = value;
            } else if (arg == "--raw") {
                options.raw = value;
            } else if (arg == "--png") {
                options.png = value;
            } else if (arg == "--gif") {
                options.gif = value;
            } else if (arg == "--fps") {
                if (!parse_double(value, options.fps) || !(options.fps > 0.0 && options.fps <= 100.0)) {
                    return "--fps takes frames a second above 0 and at most 100, not '" +
                           std::string(value) + "'";
                }
            } else if (arg == "--threads") { if (auto message = set_render_threads_option(value)) return message;
            } else {
                return "unknown option " + std::string(arg);
            }
        } else if (!have_dir) {
            options.dir = std::string(arg);
            have_dir = true;
        } else {
            return "more than one folder given";
        }
    }
    if (options.passes < 0) {
        return "--passes N is required";
    }
    return std::nullopt;
}

}  // namespace

int render_command(Arguments args) {
    RenderOptions options;
    if (auto message = parse_options(args, options)) {
        return fail("mode13-tool render: " + *message);
    }

    std::vector<KeyDelivery> script;
    if (!options.keys.empty()) {
        std::vector<uint8_t> text;
        if (auto error = read_file_bytes(options.keys, text)) {
            return fail(format_read_error(*error));
        }
        const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
        if (auto error = parse_key_script(options.keys, view, script)) {
            return fail(format_read_error(*error));
        }
    }

    std::ofstream raw;
    if (!options.raw.empty()) {
        raw.open(options.raw, std::ios::binary | std::ios::trunc);
        if (!raw) {
            return fail(options.raw + ": cannot be written");
        }
    }
    if (!options.png.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.png, ec);
        if (!std::filesystem::is_directory(options.png)) {
            return fail(options.png + ": cannot be made a folder");
        }
    }
    GifWriter gif;
    if (!options.gif.empty()) {
        if (auto message = gif_open(gif, options.gif, options.fps)) {
            return fail(*message);
        }
    }

    const bool show_progress = isatty(STDERR_FILENO) != 0;
    long frames = 0;
    std::optional<std::string> write_error;
    headless_reset();
    headless_set_key_script(std::move(script));
    headless_set_frame_sink([&](std::span<const uint8_t, screen_size> frame,
                                std::span<const uint8_t, palette_size> dac) {
        frames += 1;
        if (raw.is_open()) {
            raw.write(reinterpret_cast<const char*>(frame.data()), frame.size());
        }
        if (!options.png.empty() && !write_error) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%04ld.png", frames);
            write_error = write_png_frame(std::filesystem::path(options.png) / name, frame, dac);
        }
        if (gif.gif) {
            gif_add_frame(gif, frame, dac);
        }
        if (show_progress && frames % 10 == 0) {
            std::fprintf(stderr, "\rframe %ld of %ld", frames, options.passes);
        }
    });

    const auto refused = run_viewer(options.dir, options.passes);
    headless_set_frame_sink(nullptr);
    if (show_progress && frames >= 10) {
        std::fprintf(stderr, "\n");
    }
    if (refused) {
        return fail(format_read_error(*refused));
    }
    if (raw.is_open()) {
        raw.close();
        if (!raw) {
            write_error = options.raw + ": cannot be written";
        }
    }
    if (auto message = gif_close(gif); message && !write_error) {
        write_error = message;
    }
    if (write_error) {
        return fail(*write_error);
    }
    return 0;
}

}  // namespace mode13
