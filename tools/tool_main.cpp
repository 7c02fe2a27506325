// The command line of mode13-tool, read with CLI11: a subcommand and its
// options, each given as "--opt value" or "--opt=value".
#include <cstdio>
#include <functional>

#include "driver/command_line.h"
#include "driver/image_shape.h"
#include "import/worker_protocol.h"
#include "render/render_threads.h"
#include "tools/commands.h"
#include "tools/interrupt.h"

namespace mode13 {

namespace {

const std::string version_line = "mode13-tool " MODE13_VERSION;

// A subcommand with the options every one of them has.
CLI::App* subcommand(CLI::App& app, const char* name, const char* what) {
    CLI::App* sub = app.add_subcommand(name, what);
    sub->set_version_flag("--version", version_line);
    sub->allow_extras();
    return sub;
}

// The render options as given, checked once the parse is done so that each
// fault can be said in the tool's own words.
struct RenderText {
    std::string dir = ".";
    std::string passes, fps, scale = "1", threads;
};

// Frames a second in hundredths, from a whole number or one with up to two
// decimals, in lo..hi hundredths; none when it is not such a number.
std::optional<long> hundredths(const std::string& text, long lo, long hi) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if (whole.empty() || fraction.size() > 2 || (point != std::string::npos && fraction.empty()) ||
        fraction.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    fraction.resize(2, '0');
    const auto units = whole_number(whole, 0, hi / 100);
    if (!units) {
        return std::nullopt;
    }
    const long value = *units * 100 + std::stol(fraction);
    return value >= lo && value <= hi ? std::optional(value) : std::nullopt;
}

// Gives a usage message when the values do not make sense together.
std::optional<std::string> check_render(const CLI::App& app, const RenderText& text, RenderOptions& options) {
    options.dir = text.dir;
    const auto passes = whole_number(text.passes, 1, 1000000000);
    if (!passes) {
        return "--passes takes a whole number of passes, 1 or more, not '" + text.passes + "'";
    }
    options.passes = *passes;
    if (app.count("--fps") > 0) {
        const auto fps = hundredths(text.fps, 1, gif_fastest_rate);
        if (!fps) {
            return "--fps takes frames a second from 0.01 to 50, with up to two decimals (GIF delays are "
                   "hundredths of a second, and browsers slow delays under 2 down), not '" +
                   text.fps + "'";
        }
        options.fps = *fps;
    }
    const auto scale = whole_number(text.scale, 1, 8);
    if (!scale) {
        return "--scale takes a whole number from 1 to 8, not '" + text.scale + "'";
    }
    options.scale = static_cast<int>(*scale);
    if (options.raw.empty() && options.png.empty() && options.gif.empty()) {
        return "nothing to write: give --raw FILE, --png DIR or --gif FILE";
    }
    if (options.raw == "-" && options.gif == "-") {
        return "--raw and --gif cannot both be standard output ('-')";
    }
    if ((app.count("--scale") > 0 || options.aspect) && options.png.empty() && options.gif.empty()) {
        return "--scale and --aspect shape --png and --gif frames; --raw frames are always 320 x 200";
    }
    if (app.count("--threads") > 0) {
        if (auto message = set_render_threads_option(text.threads)) {
            return message;
        }
    }
    return std::nullopt;
}

}  // namespace

int command_failed(const Fault& error) {
    if (const int status = interrupt_status()) {
        return status;
    }
    print_fault(error);
    return 1;
}

namespace {

int parse_and_run(int argc, const char* const* argv) {
    CLI::App app("The mode13 viewer's companion: renders frames to files, checks and dumps a "
                 "character's files, writes the demo character, imports a character from other programs' files.",
                 "mode13-tool");
    app.set_version_flag("--version", version_line);
    // Before the subcommands, which take it over: the man page is made from it.
    app.set_help_all_flag("--help-all", "Print the help of every subcommand too and exit");
    app.require_subcommand(1);
    app.allow_extras();

    RenderText render_text;
    RenderOptions render;
    CLI::App* render_app = subcommand(app, "render",
                                      "Run the viewer without a window for at most N passes and write the frames "
                                      "it presents.");
    render_app->add_option("DIR", render_text.dir, "folder of the three files (default: the current one)")
        ->type_name("");
    render_app->add_option("--passes", render_text.passes, "passes of the frame loop, 1 or more (fewer if Esc ends it)")
        ->type_name("N")
        ->required();
    render_app->add_option("--keys", render.keys, "key script: lines 'P: B1 B2 ...' of scan-code bytes in hex")
        ->type_name("FILE");
    render_app->add_option("--raw", render.raw, "write every frame's 64000 palette indices to FILE ('-': standard output)")->type_name("FILE");
    render_app->add_option("--png", render.png, "write every frame as DIR/frame-0001.png, ...")->type_name("DIR");
    render_app->add_option("--gif", render.gif, "write the frames as one looping animated GIF ('-': standard output)")->type_name("FILE");
    render_app
        ->add_option("--fps", render_text.fps,
                     "frames a second of the GIF and of F11's loop, 0.01 to 50 (default: the rate the mesh "
                     "file's clip record gives, else 30)")
        ->type_name("F");
    render_app->add_option("--scale", render_text.scale, "enlarge PNG and GIF frames K times (1 to 8)")->type_name("K");
    render_app->add_flag("--aspect", render.aspect, "stretch PNG and GIF frames to 4:3 (200 rows shown as 240)");
    render_app
        ->add_option("--threads", render_text.threads,
                     "threads that draw each frame (default 0: chosen frame by frame, from 1 to one per core)")
        ->type_name("N");
    render_app->add_option("--shots", render.shots,
                           "folder where F12 (a 1280 x 960 PNG screenshot) and F11 (a GIF of the loop at --fps) of "
                           "the key script write (default: the current one)")
        ->type_name("DIR");

    std::string check_dir = ".";
    CLI::App* check_app = subcommand(app, "check", "Say whether the viewer will show the files of DIR, and why not.");
    check_app->add_option("DIR", check_dir, "folder of the three files (default: the current one)")->type_name("");

    std::string dump_file;
    CLI::App* dump_app = subcommand(app, "dump", "Show the chunks of a 3D Studio mesh file as the viewer reads them.");
    dump_app->add_option("FILE", dump_file, "the .3ds file")->type_name("")->required();

    import::ImportOptions import_options;
    std::string import_model, import_dir, import_animation, import_picture, import_height, import_time, import_up,
        import_turn, import_faces, import_skin, import_background;
    CLI::App* import_app = subcommand(app, "import",
                                      "Make the three files in DIR from a model that modelling programs write today "
                                      "(anything assimp reads: glTF, FBX, COLLADA, .x, IQM, MD5, SMD, BVH, OBJ, ...), "
                                      "or from assimp's JSON form of one.");
    import_app->add_option("MODEL", import_model,
                           "the model file; one in assimp's JSON form (a JSON object that begins {\"__metadata__\": "
                           "{\"format\": \"assimp2json\") is read as that form, whatever its name")
        ->type_name("")
        ->required();
    import_app->add_option("DIR", import_dir, "folder to write the three files into (made when missing)")
        ->type_name("");
    import_app->add_flag(
        "--list", import_options.list,
        "say what the model holds, one line each (its clips, meshes, per-vertex animation and the "
        "images it names), and write nothing; DIR is not needed");
    import_app->add_option("--animation", import_animation, "the clip to play, by name or number (default: the first)")
        ->type_name("NAME|INDEX");
    import_app->add_option("--time", import_time,
                           "the part of the clip that frames 1 to 29 show, in seconds from its start (default: "
                           "all of it)")
        ->type_name("START:END");
    import_app->add_option("--picture", import_picture,
                           "an image (PNG, JPEG, BMP, TGA, ...) for the whole picture, the background and every "
                           "face's texture at once, scaled to 320 x 200 in 256 colours")
        ->type_name("IMAGE");
    import_app->add_option("--skin", import_skin,
                           "an image for the triangle of the picture that every face shows (with a tile's rim)")
        ->type_name("IMAGE");
    import_app->add_option("--background", import_background,
                           "an image for the rest of the picture, behind the figure")
        ->type_name("IMAGE");
    import_app->add_option("--height", import_height,
                           "the tallest frame's height in scene units (default 900, or what stands whole in the "
                           "start view and large enough to see)")
        ->type_name("UNITS");
    import_app->add_option("--up", import_up, "the model's axis that is up: +x, -x, +y, -y, +z or -z "
                                              "(default: the file's, else +y)")
        ->type_name("AXIS");
    import_app->add_option("--turn", import_turn,
                           "turn the figure about its up axis, counter-clockwise seen from above (default: a "
                           "quarter turn where that shows its broad side)")
        ->type_name("DEGREES");
    import_app->add_option("--faces", import_faces,
                           "simplify the model to about N faces, 4 or more (default: at most 4000); 0 keeps "
                           "every face")
        ->type_name("N");
    import_app->add_flag("--keep-travel", import_options.keep_travel, "keep the root's travel instead of playing on the spot");
    std::string reader_seconds, reader_memory;
    import_app->add_option("--reader-seconds", reader_seconds,
                           "stop reading the model after S seconds (default 120): the model is read by a "
                           "process of its own, under limits of time and memory")
        ->type_name("S");
    import_app->add_option("--reader-memory", reader_memory,
                           "the most memory that process may take, as 512M, 4G, ... (K, M, G, T: KiB, MiB, GiB, "
                           "TiB; default: half of this machine's memory)")
        ->type_name("SIZE");

    std::string demo_dir;
    CLI::App* demo_app = subcommand(app, "demo", "Write the demo character's three files into DIR.");
    demo_app->add_option("DIR", demo_dir, "folder to write them into (made when missing)")->type_name("")->required();

    // A first word that is no option and no subcommand is a misspelt one.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({})) {
            known = known || sub->get_name() == argv[1];
        }
        if (!known) {
            return usage_error("mode13-tool", std::string("unknown subcommand '") + argv[1] + "'");
        }
    }
    if (const auto status = parse_command_line(app, argc, argv)) {
        return *status;
    }
    if (render_app->parsed()) {
        if (auto message = check_render(*render_app, render_text, render)) {
            return usage_error("mode13-tool render", *message);
        }
        return render_command(render);
    }
    if (check_app->parsed()) {
        return check_command(check_dir);
    }
    if (dump_app->parsed()) {
        return dump_command(dump_file);
    }
    if (import_app->parsed()) {
        if (import_dir.empty() && !import_options.list) {
            return usage_error("mode13-tool import", "DIR is required (or --list, which writes nothing)");
        }
        import_options.model = import_model;
        if (import_app->count("--animation") > 0) {
            import_options.animation = import_animation;
        }
        if (import_app->count("--picture") > 0) {
            if (import_app->count("--skin") > 0 || import_app->count("--background") > 0) {
                return usage_error("mode13-tool import",
                                   "--picture is the whole picture: give it, or --skin and --background, not both");
            }
            import_options.picture = std::filesystem::path(import_picture);
        }
        if (import_app->count("--skin") > 0) {
            import_options.skin = std::filesystem::path(import_skin);
        }
        if (import_app->count("--background") > 0) {
            import_options.background = std::filesystem::path(import_background);
        }
        if (import_app->count("--time") > 0) {
            import_options.time = import::parse_time_span(import_time);
            if (!import_options.time) {
                return usage_error("mode13-tool import", "--time takes START:END in seconds, START at least 0 and "
                                                         "below END, not '" + import_time + "'");
            }
        }
        if (import_app->count("--up") > 0) {
            import_options.up = import::parse_axis(import_up);
            if (!import_options.up) {
                return usage_error("mode13-tool import",
                                   "--up takes +x, -x, +y, -y, +z or -z, not '" + import_up + "'");
            }
        }
        if (import_app->count("--turn") > 0) {
            const auto turn = decimal_number(import_turn, -3600.0, 3600.0);
            if (!turn) {
                return usage_error("mode13-tool import",
                                   "--turn takes degrees from -3600 to 3600, not '" + import_turn + "'");
            }
            import_options.turn = *turn;
        }
        if (import_app->count("--faces") > 0) {
            const auto faces = whole_number(import_faces, 0, 10000000);
            if (!faces || (*faces > 0 && *faces < static_cast<long>(import::fewest_faces))) {
                return usage_error("mode13-tool import", "--faces takes 0 (every face) or a whole number from " +
                                                             std::to_string(import::fewest_faces) +
                                                             " to 10000000, not '" + import_faces + "'");
            }
            import_options.faces = static_cast<size_t>(*faces);
        }
        if (import_app->count("--height") > 0) {
            const auto height = whole_number(import_height, 1, 100000);
            if (!height) {
                return usage_error("mode13-tool import",
                                   "--height takes whole scene units from 1 to 100000, not '" + import_height + "'");
            }
            import_options.height = static_cast<double>(*height);
        }
        ReaderLimits limits;
        if (import_app->count("--reader-seconds") > 0) {
            const auto seconds = whole_number(reader_seconds, 1, 86400);
            if (!seconds) {
                return usage_error("mode13-tool import",
                                   "--reader-seconds takes whole seconds from 1 to 86400, not '" + reader_seconds + "'");
            }
            limits.seconds = *seconds;
        }
        if (import_app->count("--reader-memory") > 0) {
            const auto memory = parse_memory_size(reader_memory);
            if (!memory || *memory < smallest_reader_memory) {
                return usage_error("mode13-tool import", "--reader-memory takes a size of " +
                                                             memory_size_text(smallest_reader_memory) +
                                                             " or more, such as 512M or 4G, not '" + reader_memory + "'");
            }
            limits.memory = *memory;
        }
        return import_command(import_options, limits, import_dir);
    }
    return demo_command(demo_dir);
}

}  // namespace

int tool_main(int argc, const char* const* argv) {
    // A signal stops the command, which then leaves no file of its own
    // behind, and the status says which signal it was.
    const InterruptScope interrupts;
    const int status = parse_and_run(argc, argv);
    return interrupt_pending() != 0 ? interrupt_status() : status;
}

}  // namespace mode13
