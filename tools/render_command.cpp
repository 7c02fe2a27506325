// mode13-tool render: the viewer's start-up, frame loop and shutdown on the
// headless machine, with the presented frames written to files.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver/run_rate.h"
#include "driver/viewer.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "tools/commands.h"
#include "tools/image_writers.h"
#include "tools/interrupt.h"
#include "tools/output_file.h"
#include "tools/snapshot_files.h"

namespace mode13 {

namespace {

// Where the frames go; each output exists only once start-up has taken
// the files, so a refused character leaves every output path as it was.
struct Outputs {
    OutputFile raw;
    OutputFile gif_file;
    GifWriter gif;  // writes into gif_file, and is destroyed before it
    std::filesystem::path png;
    ImageShape shape;
    long frames = 0;
    std::optional<Fault> error;  // the first write that failed
};

std::optional<Fault> open_outputs(const RenderOptions& options, long fps, Outputs& out) {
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
        gif_start(out.gif, out.gif_file, fps, out.shape);
    }
    if (!options.png.empty()) {
        out.png = options.png;
        if (auto error = make_folder(out.png)) {
            return error;
        }
    }
    return std::nullopt;
}

std::string frame_name(long frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04ld.png", frame);
    return name;
}

void write_frame(Outputs& out, std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size> dac) {
    if (out.error) {
        return;
    }
    out.frames += 1;
    if (!out.raw.path.empty()) {
        output_write(out.raw, frame);
        out.error = out.raw.error;
    }
    if (out.png.empty() && out.gif_file.path.empty()) {
        return;
    }
    const std::vector<uint8_t> shaped = shape_frame(frame, out.shape);
    if (!out.png.empty() && !out.error) {
        out.error = write_png_frame(out.png / frame_name(out.frames), shaped, out.shape, dac);
    }
    if (!out.gif_file.path.empty() && !out.error) {
        gif_add_frame(out.gif, shaped, dac);
        out.error = out.gif.error;
    }
}

// Frame files of an earlier, longer run in the PNG folder: frame-NNNN.png
// beyond the last frame this run wrote, as this run would have named them.
void remove_later_frames(const Outputs& out) {
    long removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(out.png, ec)) {
        const std::string name = entry.path().filename().string();
        long number = 0;
        if (std::sscanf(name.c_str(), "frame-%ld.png", &number) != 1 || number <= out.frames ||
            frame_name(number) != name || !entry.is_regular_file(ec) || entry.is_symlink(ec)) {
            continue;
        }
        if (std::filesystem::remove(entry.path(), ec)) {
            removed += 1;
        }
    }
    if (removed > 0) {
        const std::string beyond = out.frames > 0 ? ", beyond " + frame_name(out.frames) : "";
        std::fprintf(stderr, "%s: removed %ld frame file%s of an earlier, longer run%s\n", out.png.string().c_str(),
                     removed, removed == 1 ? "" : "s", beyond.c_str());
    }
}

// Every output finished and put in place together, or none.
std::optional<Fault> close_outputs(Outputs& out) {
    if (out.error) {
        return out.error;
    }
    std::vector<OutputFile*> files;
    if (!out.raw.path.empty()) {
        files.push_back(&out.raw);
    }
    if (!out.gif_file.path.empty()) {
        if (out.gif.frames == 0) {
            // Nothing went out; a temporary is removed with its output.
            std::fprintf(stderr, "%s: no GIF written: no frame was presented (Esc came before the first pass)\n",
                         out.gif_file.path.string().c_str());
        } else if (auto error = gif_close(out.gif)) {
            return error;
        } else {
            files.push_back(&out.gif_file);
        }
    }
    if (auto error = output_commit_group(files)) {
        return error;
    }
    if (!out.png.empty()) {
        remove_later_frames(out);
    }
    return std::nullopt;
}

}  // namespace

int render_command(const RenderOptions& options) {
    std::vector<KeyDelivery> script;
    if (!options.keys.empty()) {
        if (auto error = read_key_script(options.keys, script)) {
            return command_failed(*error);
        }
    }

    headless_reset();
    headless_set_key_script(std::move(script));
    if (auto refused = start_viewer(options.dir)) {
        return command_failed(*refused);
    }
    // The GIF plays at --fps, else at the rate of the character's clip;
    // faster than GIFs play, at the fastest they do.
    const long fps = options.fps ? *options.fps
                                 : std::min(rate_in_hundredths(output_rate(std::nullopt, character_clip)),
                                            gif_fastest_rate);
    Outputs out;
    if (auto error = open_outputs(options, fps, out)) {
        stop_viewer();
        return command_failed(*error);
    }
    const bool show_progress = isatty(STDERR_FILENO) != 0;
    headless_set_frame_sink([&](std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size> dac) {
        write_frame(out, frame, dac);
        if (show_progress && out.frames % 10 == 0) {
            std::fprintf(stderr, "\rframe %ld of %ld", out.frames, options.passes);
        }
    });

    // F12 and F11 of the key script write as the viewer's do, the loop at
    // the GIF's rate.
    SnapshotFolder shots{options.shots, fps};
    snapshot_hooks = snapshot_files(shots);

    // A write that failed or a signal ends the loop early.
    run_loop(options.passes, [&] { return out.error.has_value() || interrupt_pending() != 0; });
    stop_viewer();
    snapshot_hooks = {};
    headless_set_frame_sink(nullptr);
    if (show_progress && out.frames >= 10) {
        std::fprintf(stderr, "\n");
    }
    if (auto error = close_outputs(out)) {
        return command_failed(*error);
    }
    return 0;
}

}  // namespace mode13
