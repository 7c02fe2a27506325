// mode13-tool render: the viewer's start-up, frame loop and shutdown on the
// headless machine, with the presented frames written to files.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver/run_rate.h"
#include "driver/viewer.h"
#include "outputs/frame_folder.h"
#include "outputs/image_writers.h"
#include "outputs/interrupt.h"
#include "outputs/output_file.h"
#include "outputs/palette_files.h"
#include "outputs/snapshot_files.h"
#include "outputs/video_writer.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "tools/commands.h"
#include "tools/sheet_writer.h"

namespace mode13 {

namespace {

// Where the frames go; each output exists only once start-up has taken
// the files, so a refused character leaves every output path as it was.
struct Outputs {
    OutputFile raw;
    OutputFile gif_file;
    GifWriter gif;  // writes into gif_file, and is destroyed before it
    OutputFile rgb;
    OutputFile video_file;
    VideoWriter video;  // its file, made whole at the end, goes to video_file
    OutputFile palette_file;
    std::array<uint8_t, palette_size> dac{};  // the last frame's palette
    FrameFolder png;  // the frames until the run is complete, then moved into their folder
    ImageShape shape;
    bool transparent = false;
    long frames = 0;
    std::optional<Fault> error;  // the first write that failed
};

// The character's own rate, for the outputs that keep one exactly (the
// video): --fps when given, else the rate the files give.
double character_rate_for_outputs(const RenderOptions& options) {
    return output_rate(options.fps_exact, character_clip);
}

std::optional<Fault> open_outputs(const RenderOptions& options, long fps, Outputs& out) {
    out.shape = ImageShape{options.scale, options.aspect};
    out.transparent = options.transparent;
    for (auto [file, path] : {std::pair{&out.raw, &options.raw}, std::pair{&out.rgb, &options.rgb},
                              std::pair{&out.palette_file, &options.palette}}) {
        if (!path->empty()) {
            if (auto error = output_open(*file, *path)) {
                return error;
            }
        }
    }
    if (!options.video.empty()) {
        if (auto error = output_open(out.video_file, options.video)) {
            return error;
        }
        if (auto error = video_start(out.video, *video_format_for(options.video), options.video,
                                     ImageShape{options.video_scale, options.aspect},
                                     rate_fraction(character_rate_for_outputs(options)))) {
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
        if (auto error = frame_folder_open(out.png, options.png)) {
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
    std::copy(dac.begin(), dac.end(), out.dac.begin());
    if (!out.raw.path.empty()) {
        output_write(out.raw, frame);
        out.error = out.raw.error;
    }
    if (!out.rgb.path.empty() && !out.error) {
        output_write(out.rgb, rgb_frame(frame, dac));
        out.error = out.rgb.error;
    }
    if (!out.video_file.path.empty() && !out.error) {
        video_add_frame(out.video, frame, dac);
        out.error = out.video.error;
    }
    if (out.png.dir.empty() && out.gif_file.path.empty()) {
        return;
    }
    // Transparent: the pixels no face drew take a palette index the figure
    // leaves free, whatever colour the picture shows there.
    std::array<uint8_t, screen_size> image;
    std::copy(frame.begin(), frame.end(), image.begin());
    std::optional<uint8_t> transparent;
    if (out.transparent) {
        transparent = clear_background(image, pixels_drawn(), dac);
        if (!transparent) {
            out.error =
                Fault{(out.png.dir.empty() ? out.gif_file.path : out.png.dir).string(), "",
                      "frame " + std::to_string(out.frames) +
                          ": the figure's pixels use all 256 colours of the palette, and none is left to "
                          "mark the transparent ones"};
            return;
        }
    }
    const std::vector<uint8_t> shaped = shape_frame(image, out.shape);
    if (!out.png.dir.empty() && !out.error) {
        out.error = write_png_frame(frame_folder_file(out.png, frame_name(out.frames)), shaped, out.shape, dac,
                                    transparent);
    }
    if (!out.gif_file.path.empty() && !out.error) {
        gif_add_frame(out.gif, shaped, dac, transparent);
        out.error = out.gif.error;
    }
}

// Frame files of an earlier, longer run in the PNG folder: frame-NNNN.png
// beyond the last frame this run wrote, as this run would have named them.
void remove_later_frames(const Outputs& out) {
    long removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(out.png.dir, ec)) {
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
        std::fprintf(stderr, "%s: removed %ld frame file%s of an earlier, longer run%s\n",
                     out.png.dir.string().c_str(), removed, removed == 1 ? "" : "s", beyond.c_str());
    }
}

// Every output finished and put in place together, or none.
std::optional<Fault> close_outputs(Outputs& out) {
    if (out.error) {
        return out.error;
    }
    // A run that a signal stopped puts nothing in place.
    if (interrupt_pending()) {
        return Fault{"", "", "interrupted"};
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
    if (!out.rgb.path.empty()) {
        files.push_back(&out.rgb);
    }
    // The video and the palette are made whole now, once every frame is in.
    if (!out.video_file.path.empty()) {
        std::vector<uint8_t> bytes;
        if (out.video.frames == 0) {
            std::fprintf(stderr,
                         "%s: no video written: no frame was presented (Esc came before the first pass)\n",
                         out.video_file.path.string().c_str());
        } else if (auto error = video_finish(out.video, bytes)) {
            return error;
        } else {
            output_write(out.video_file, bytes);
            files.push_back(&out.video_file);
        }
    }
    if (!out.palette_file.path.empty()) {
        if (out.frames == 0) {
            std::fprintf(stderr,
                         "%s: no palette written: no frame was presented (Esc came before the first pass)\n",
                         out.palette_file.path.string().c_str());
        } else {
            output_write(out.palette_file, palette_file(*palette_format_for(out.palette_file.path), out.dac));
            files.push_back(&out.palette_file);
        }
    }
    if (auto error = output_commit_group(files)) {
        return error;
    }
    // The files are in: the frames follow them whatever signal comes now,
    // and the run ends as a whole one.
    interrupt_run_complete();
    if (!out.png.dir.empty()) {
        if (auto error = frame_folder_commit(out.png)) {
            return error;
        }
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

    // F12, F11 and F10 of the key script write as the viewer's do, the loop
    // at the GIF's rate.
    SnapshotFolder shots{options.shots, fps};
    snapshot_hooks = snapshot_files(shots);

    // A write that failed or a signal ends the loop early.
    // The orbit: pass p's yaw turned by trunc((p - 1) * 360 / passes) degrees
    // from the first's, on top of what the keys did.
    const auto orbit_turn = [&](long pass) {
        return static_cast<int32_t>((pass - 1) * 360 / options.passes);
    };
    PassView orbit;
    if (options.orbit) {
        orbit = [&](long pass, ViewState& view) {
            const auto step = static_cast<uint32_t>(orbit_turn(pass) - (pass > 1 ? orbit_turn(pass - 1) : 0));
            view.yaw = static_cast<int32_t>(static_cast<uint32_t>(view.yaw) + step);
        };
    }
    run_loop(
        options.passes, [&] { return out.error.has_value() || interrupt_pending() != 0; }, options.view,
        orbit);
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
