// mode13-tool render: the viewer's start-up, frame loop and shutdown on the
// headless machine, with the presented frames written to files.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/viewer.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "tools/commands.h"
#include "tools/image_writers.h"
#include "tools/output_file.h"

namespace mode13 {

namespace {

int fail(const Fault& error) {
    print_fault(error);
    return 1;
}

// Where the frames go; each output exists only once start-up has taken
// the files, so a refused character leaves every output path as it was.
struct Outputs {
    OutputFile raw;
    OutputFile gif_file;
    GifWriter gif;
    std::filesystem::path png;
    ImageShape shape;
    long frames = 0;
    std::optional<Fault> error;  // the first write that failed
};

std::optional<Fault> open_outputs(const RenderOptions& options, Outputs& out) {
    out.shape = ImageShape{options.scale, options.aspect};
    if (!options.raw.empty()) {
        if (auto error = output_open(out.raw, options.raw)) {
            return error;
        }
    }
    if (!options.gif.empty()) {
        if (auto error = output_open(out.gif_file, options.gif)) {
            return error;
        }
        if (auto error = gif_open(out.gif, output_release_fd(out.gif_file), options.gif, options.fps, out.shape)) {
            return error;
        }
    }
    if (!options.png.empty()) {
        out.png = options.png;
        std::error_code ec;
        std::filesystem::create_directories(out.png, ec);
        if (!std::filesystem::is_directory(out.png)) {
            return Fault{options.png, "", "cannot be made a folder: " + (ec ? ec.message() : "a file has that name")};
        }
    }
    return std::nullopt;
}

void write_frame(Outputs& out, std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size> dac) {
    out.frames += 1;
    if (out.raw.fd >= 0) {
        output_write(out.raw, frame);
    }
    if (out.png.empty() && !out.gif.gif) {
        return;
    }
    const std::vector<uint8_t> shaped = shape_frame(frame, out.shape);
    if (!out.png.empty() && !out.error) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04ld.png", out.frames);
        out.error = write_png_frame(out.png / name, shaped, out.shape, dac);
    }
    if (out.gif.gif) {
        gif_add_frame(out.gif, shaped, dac);
    }
}

std::optional<Fault> close_outputs(Outputs& out) {
    std::optional<Fault> error = out.error;
    if (!out.gif_file.path.empty()) {
        auto gif_error = gif_close(out.gif);
        if (!gif_error) {
            gif_error = output_commit(out.gif_file);
        }
        error = error ? error : gif_error;
    }
    if (!out.raw.path.empty()) {
        auto raw_error = output_commit(out.raw);
        error = error ? error : raw_error;
    }
    return error;
}

}  // namespace

int render_command(const RenderOptions& options) {
    std::vector<KeyDelivery> script;
    if (!options.keys.empty()) {
        if (auto error = read_key_script(options.keys, script)) {
            return fail(*error);
        }
    }

    headless_reset();
    headless_set_key_script(std::move(script));
    if (auto refused = start_viewer(options.dir)) {
        return fail(*refused);
    }
    Outputs out;
    if (auto error = open_outputs(options, out)) {
        stop_viewer();
        return fail(*error);
    }
    const bool show_progress = isatty(STDERR_FILENO) != 0;
    headless_set_frame_sink([&](std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size> dac) {
        write_frame(out, frame, dac);
        if (show_progress && out.frames % 10 == 0) {
            std::fprintf(stderr, "\rframe %ld of %ld", out.frames, options.passes);
        }
    });

    run_loop(options.passes);
    stop_viewer();
    headless_set_frame_sink(nullptr);
    if (show_progress && out.frames >= 10) {
        std::fprintf(stderr, "\n");
    }
    if (auto error = close_outputs(out)) {
        return fail(*error);
    }
    return 0;
}

}  // namespace mode13
