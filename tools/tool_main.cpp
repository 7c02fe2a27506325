// The command line of mode13-tool, read with CLI11: a subcommand and its
// options, each given as "--opt value" or "--opt=value".
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "driver/command_line.h"
#include "import/import_options.h"
#include "import/worker_protocol.h"
#include "outputs/image_shape.h"
#include "outputs/interrupt.h"
#include "outputs/palette_files.h"
#include "outputs/video_writer.h"
#include "render/render_threads.h"
#include "tools/commands.h"

namespace mode13 {

namespace {

// The compiler joins the two literals, so MODE13_VERSION has to be a string literal itself.
const std::string version_line = "mode13-tool " MODE13_VERSION;

// The most frames a second of a run without a GIF, in hundredths.
constexpr long fastest_video_rate = 24000;

// A subcommand with the options every one of them has.
CLI::App* subcommand(CLI::App& app, const char* name, const char* what) {
    // The app owns the subcommand, so the pointer is good only as long as the app lives.
    // allow_extras stops CLI11 from throwing on arguments it does not know; they stay in its list
    // of remaining ones.
    CLI::App* sub = app.add_subcommand(name, what);
    sub->set_version_flag("--version", version_line);
    sub->allow_extras();
    return sub;
}

// The render options as given, checked once the parse is done so that each
// fault can be said in the tool's own words.
struct RenderText {
    // The defaults are text too and go through the same checks as typed values. passes has none
    // because its option is required, and fps is read only when --fps was given.
    std::string dir = ".";
    std::string passes, fps, scale = "1", threads, view;
};

// Frames a second in hundredths, from a whole number or one with up to two
// decimals, in lo..hi hundredths; none when it is not such a number.
std::optional<long> hundredths(const std::string& text, long lo, long hi) {
    // Without a point, find gives npos, and substr then takes the whole text as the whole part.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Digits are needed on both sides of a point, so both ".5" and "5." are refused, as is a
    // second point, which lands in the fraction.
    if (whole.empty() || (point != std::string::npos && fraction.empty()) ||
        fraction.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    // Rounded to the nearest hundredth, a half up, as the window rounds the
    // rate of its F11 loop: 0.945 plays as 0.95.
    const bool up = fraction.size() > 2 && fraction[2] >= '5';
    // Makes the fraction exactly two digits: "5" becomes "50" and "945" becomes "94". The third
    // digit has to be read before this cuts it off.
    fraction.resize(2, '0');
    const auto units = whole_number(whole, 0, hi / 100);
    if (!units) {
        return std::nullopt;
    }
    // 0.945 gives 0 + 94 + 1 = 95, and 29.97 gives 2997. A round-up carries into the whole part by
    // itself: 29.999 gives 2900 + 99 + 1 = 3000.
    const long value = *units * 100 + std::stol(fraction) + (up ? 1 : 0);
    // The limit on the whole part is not enough: with hi at 24000, 240.5 passes it and is stopped
    // here as 24050. At the low end, with lo at 1, 0.004 becomes 0 and is refused, while 0.005
    // rounds up to 1 and is taken.
    return value >= lo && value <= hi ? std::optional(value) : std::nullopt;
}

// --view and --threads of a command that draws frames; a usage message when
// one is not understood.
std::optional<std::string> view_and_threads(const CLI::App& app, const std::string& view_text,
                                            const std::string& threads, ViewState& view) {
    // The view is written to the caller's options, but the thread count goes straight to the
    // renderer's own setting, so neither command's options carry it. Without --threads that
    // setting is left alone.
    if (auto message = take_view_option(app, view_text, view)) {
        return message;
    }
    if (app.count("--threads") > 0) {
        if (auto message = set_render_threads_option(threads)) {
            return message;
        }
    }
    return std::nullopt;
}

// Gives a usage message when the values do not make sense together.
std::optional<std::string> check_render(const CLI::App& app, const RenderText& text, RenderOptions& options) {
    // CLI11 has already put the plain strings and flags into options; this turns the text values
    // into numbers and then tests how they all fit together. The first fault ends the check and
    // leaves options partly filled, so they are fit for use only when no message comes back.
    options.dir = text.dir;
    const auto passes = whole_number(text.passes, 1, 1000000000);
    if (!passes) {
        return "--passes takes a whole number of passes, 1 or more, not '" + text.passes + "'";
    }
    options.passes = *passes;
    if (app.count("--fps") > 0) {
        // Without a GIF, whose delays are whole hundredths, the rate may be higher.
        const auto fps = hundredths(text.fps, 1, options.gif.empty() ? fastest_video_rate : gif_fastest_rate);
        if (!fps && options.gif.empty()) {
            return "--fps takes frames a second from 0.01 to " + std::to_string(fastest_video_rate / 100) +
                   ", not '" + text.fps + "'";
        }
        // Only a run with --gif gets this far without a rate, so the message can speak of GIF
        // delays.
        if (!fps) {
            return "--fps takes frames a second from 0.01 to 50 (GIF delays are hundredths of a second, and "
                   "browsers slow delays under 2 down), not '" +
                   text.fps + "'";
        }
        // Both forms are kept: 23.976 is 2398 in hundredths, while fps_exact holds the number as
        // typed. strtod needs no check of its own, since hundredths has already refused anything
        // but digits and one point.
        options.fps = *fps;
        options.fps_exact = std::strtod(text.fps.c_str(), nullptr);
    }
    const auto scale = whole_number(text.scale, 1, 8);
    if (!scale) {
        return "--scale takes a whole number from 1 to 8, not '" + text.scale + "'";
    }
    options.scale = static_cast<int>(*scale);
    // Videos are enlarged 4 times unless told: H.264's colours cover 2 x 2
    // pixels, which must not reach across two of the screen's.
    options.video_scale = app.count("--scale") > 0 ? options.scale : 4;
    // --shots does not count as an output here, so a run that gives only that is refused.
    if (options.raw.empty() && options.png.empty() && options.gif.empty() && options.video.empty() &&
        options.rgb.empty() && options.palette.empty()) {
        return "nothing to write: give --raw FILE, --png DIR, --gif FILE, --video FILE, --rgb FILE or "
               "--palette FILE";
    }
    // Two outputs on one stream would run into each other. --png is not counted, as it names a
    // folder.
    int to_stdout = 0;
    for (const std::string* name : {&options.raw, &options.gif, &options.rgb, &options.palette}) {
        to_stdout += *name == "-" ? 1 : 0;
    }
    if (to_stdout > 1) {
        return "only one of --raw, --gif, --rgb and --palette can be standard output ('-')";
    }
    // Goes by the option being present, so even --scale 1 is refused when no output would take a
    // size from it. This covers a run that writes only a palette as well.
    if ((app.count("--scale") > 0 || options.aspect) && options.png.empty() && options.gif.empty() &&
        options.video.empty()) {
        return "--scale and --aspect shape --png, --gif and --video frames; --raw and --rgb frames are "
               "always "
               "320 x 200";
    }
    // The kind has to be known first, because the size limit is asked for by format. The size
    // tested is video_scale, not scale: without --scale that is 4, and at 8 with --aspect the
    // frame is 2560 x 1920.
    if (!options.video.empty()) {
        const auto format = video_format_for(options.video);
        if (!format) {
            return "--video takes a file named .mp4, .webm, .webp, or .apng or .png (an animated PNG), not "
                   "'" +
                   options.video + "'";
        }
        if (auto fault = video_size_fault(*format, ImageShape{options.video_scale, options.aspect})) {
            return "--video " + options.video + ": " + *fault + "; give a smaller --scale";
        }
    }
    if (!options.palette.empty() && !palette_format_for(options.palette)) {
        return "--palette takes a file named .gpl (GIMP), .pal (JASC) or .act (Adobe), not '" +
               options.palette + "'";
    }
    // With both a PNG or GIF and other outputs the flag is accepted; it is refused only when
    // neither of the two is written.
    if (options.transparent && options.png.empty() && options.gif.empty()) {
        return "--transparent makes --png and --gif pixels transparent; --raw frames hold palette indices "
               "only";
    }
    // Left to the end so that a run refused for its other options has not yet changed the
    // renderer's thread setting.
    return view_and_threads(app, text.view, text.threads, options.view);
}

// The sheet options as given.
struct SheetText {
    // The defaults are read by check_sheet just as typed values are. The 29 here, like the 29 and
    // 28 in the messages below, is written out, while the checks use last_frame, so a change to
    // last_frame has to be carried into these texts.
    std::string dir, out, json, directions = "8", frames = "1-29", step = "1", scale = "1", pad = "0", view,
                                fps, threads;
};

// Gives a usage message when the values do not make sense together.
std::optional<std::string> check_sheet(const CLI::App& app, const SheetText& text, SheetCommand& command) {
    // Fills command from the text values one at a time, stopping at the first fault, so command is
    // complete only when no message comes back. The shared view and thread options and the check
    // of the whole set come last.
    command.dir = text.dir;
    command.out = text.out;
    SheetOptions& sheet = command.sheet;
    const auto directions = whole_number(text.directions, 1, 360);
    if (!directions) {
        return "--directions takes a whole number from 1 to 360, not '" + text.directions + "'";
    }
    sheet.directions = static_cast<int>(*directions);
    // "3-12" gives 3 and 12. "5" has no dash, so substr takes all of it and last is set to first,
    // which makes a sheet of one column.
    const size_t dash = text.frames.find('-');
    const auto first = whole_number(text.frames.substr(0, dash), 1, last_frame);
    const auto last =
        dash == std::string::npos ? first : whole_number(text.frames.substr(dash + 1), 1, last_frame);
    // The order matters: both values must be known to exist before they are compared.
    if (!first || !last || *first > *last) {
        return "--frames takes A-B (or A alone) with 1 <= A <= B <= 29, not '" + text.frames + "'";
    }
    sheet.first = static_cast<int>(*first);
    sheet.last = static_cast<int>(*last);
    const auto step = whole_number(text.step, 1, last_frame - 1);
    if (!step) {
        return "--step takes a whole number from 1 to 28, not '" + text.step + "'";
    }
    sheet.step = static_cast<int>(*step);
    const auto scale = whole_number(text.scale, 1, 8);
    if (!scale) {
        return "--scale takes a whole number from 1 to 8, not '" + text.scale + "'";
    }
    sheet.scale = static_cast<int>(*scale);
    const auto pad = whole_number(text.pad, 0, 256);
    if (!pad) {
        return "--pad takes a whole number of pixels from 0 to 256, not '" + text.pad + "'";
    }
    sheet.pad = static_cast<int>(*pad);
    if (app.count("--fps") > 0) {
        // Without --fps, command.fps stays empty, and sheet_command then takes the rate from the
        // character's clip, or 30. Unlike the render rate, this one is not rounded to hundredths.
        command.fps = decimal_number(text.fps, 0.01, 1000.0);
        if (!command.fps) {
            return "--fps takes frames a second from 0.01 to 1000, not '" + text.fps + "'";
        }
    }
    // The atlas goes by its own option first, else beside the sheet: walk.png gives walk.json, and
    // a name with no extension gains one. Standard output has no name to build on, so there --json
    // must be given.
    if (app.count("--json") > 0) {
        command.json = text.json;
    } else if (text.out == "-") {
        return "the sheet goes to standard output: give --json FILE for its atlas";
    } else {
        command.json = std::filesystem::path(text.out).replace_extension(".json").string();
    }
    // Either one may be standard output, but not both. Only an explicit --json - can bring this
    // about, because a sheet on standard output without --json has been refused above.
    if (command.json == "-" && command.out == "-") {
        return "the sheet and its atlas cannot both be standard output ('-')";
    }
    if (auto message = view_and_threads(app, text.view, text.threads, sheet.view)) {
        return message;
    }
    // sheet.rate still holds its default of 30 at this point, so the rate test in there says
    // nothing about --fps; that value was checked above, and sheet_command sets the rate once the
    // character is loaded.
    return sheet_options_fault(sheet);
}

}  // namespace

// A fault that comes after a signal is most often the signal's own doing, so the signal's status
// is returned and nothing is printed. Otherwise the fault is printed and the status is 1.
int command_failed(const Fault& error) {
    if (const int status = interrupt_status()) {
        return status;
    }
    print_fault(error);
    return 1;
}

namespace {

// Declares the options, parses, then runs the one subcommand chosen. CLI11 keeps references to the
// variables bound here and writes to them during the parse, so each has to be declared before its
// option and live until the parse is over. The values are checked after that, by the branch that
// uses them.
int parse_and_run(int argc, const char* const* argv) {
    CLI::App app("The mode13 viewer's companion: renders frames to files, checks and dumps a "
                 "character's files, writes the demo character, imports a character from other programs' files.",
                 "mode13-tool");
    app.set_version_flag("--version", version_line);
    app.footer(more_help_line("mode13-tool"));
    // Before the subcommands, which take it over: the man page is made from it.
    app.set_help_all_flag("--help-all", "Print the help of every subcommand too and exit");
    // Exactly one subcommand must be given. The last return of this function relies on it.
    app.require_subcommand(1);
    app.allow_extras();

    // Options that need no conversion are bound straight to render; those whose faults are worded
    // here go through render_text, and check_render brings the two together.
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
        ->add_option("--video", render.video,
                     "write the frames as a video, its kind by the name: FILE.mp4 (H.264), FILE.webm (VP9, "
                     "lossless), FILE.webp (animated WebP, lossless), FILE.apng or FILE.png (animated PNG, "
                     "lossless), at the rate of --fps kept exactly where the kind can")
        ->type_name("FILE");
    render_app
        ->add_option(
            "--rgb", render.rgb,
            "write every frame as 320 x 200 x 3 bytes of red, green and blue ('-': standard output), "
            "as ffmpeg takes them: mode13-tool render --passes 29 --rgb - | ffmpeg -f rawvideo "
            "-pix_fmt rgb24 -s 320x200 -r 30 -i - out.mkv")
        ->type_name("FILE");
    render_app
        ->add_option(
            "--palette", render.palette,
            "write the palette of the last frame to FILE.gpl (GIMP), FILE.pal (JASC) or FILE.act (Adobe)")
        ->type_name("FILE");
    render_app
        ->add_option(
            "--fps", render_text.fps,
            "frames a second of the GIF, the video and F11's loop, 0.01 to 50 with --gif, else up to 240 "
            "(default: the rate the mesh file's clip record gives, else 30)")
        ->type_name("F");
    render_app
        ->add_option("--scale", render_text.scale,
                     "enlarge PNG, GIF and video frames K times (1 to 8; default 1, "
                     "and 4 for the video)")
        ->type_name("K");
    render_app->add_flag("--aspect", render.aspect,
                         "stretch PNG, GIF and video frames to 4:3 (200 rows shown as 240)");
    render_app
        ->add_option("--threads", render_text.threads,
                     "threads that draw each frame (default 0: chosen frame by frame, from 1 to one per core)")
        ->type_name("N");
    render_app->add_option("--view", render_text.view, view_option_help)->type_name("YAW[,PITCH[,DISTANCE]]");
    render_app->add_flag("--orbit", render.orbit,
                         "turn the view once round over the passes: pass p's yaw is the first's turned by "
                         "(p - 1) * 360 / N degrees, rounded toward zero, counter-clockwise seen from above");
    render_app->add_flag(
        "--transparent", render.transparent,
        "make the PNG and GIF pixels that no face drew transparent (one palette index the figure "
        "leaves free, marked transparent)");
    render_app
        ->add_option(
            "--shots", render.shots,
            "folder where F12 (a 1280 x 960 PNG screenshot), F11 (a GIF of the loop at --fps) and F10 "
            "(an MP4 of the loop at --fps) of the key script write (default: the current one)")
        ->type_name("DIR");

    // Here too the text is kept apart from the finished command: CLI11 fills sheet_text alone, and
    // check_sheet makes sheet from it.
    SheetText sheet_text;
    SheetCommand sheet;
    CLI::App* sheet_app =
        subcommand(app, "sheet",
                   "Write the character's frames seen from evenly spaced turns of the view as one "
                   "sprite sheet: an indexed PNG with the picture's palette, a row for each "
                   "direction and a column for each frame, every cell the box the figure fills "
                   "in all of them, the pixels no face drew transparent; and beside it the atlas "
                   "in the JSON layout Aseprite writes with --format json-array, with a tag for "
                   "each direction.");
    sheet_app->add_option("DIR", sheet_text.dir, "folder of the three files")->type_name("")->required();
    sheet_app->add_option("OUT", sheet_text.out, "the sheet, a PNG ('-': standard output)")
        ->type_name("")
        ->required();
    sheet_app->add_option("--json", sheet_text.json, "the atlas (default: OUT with .json for its extension)")
        ->type_name("FILE");
    sheet_app
        ->add_option(
            "--directions", sheet_text.directions,
            "rows, 1 to 360 (default 8): row k shows the view with its yaw turned by k * 360 / N degrees, "
            "rounded toward zero, so the character turns counter-clockwise seen from above, as Left "
            "turns it; each row's tag is named by that turn")
        ->type_name("N");
    sheet_app
        ->add_option("--frames", sheet_text.frames,
                     "the frames of the cycle to lay out, from 1 to 29 (default 1-29)")
        ->type_name("A-B");
    sheet_app
        ->add_option("--step", sheet_text.step,
                     "every Kth frame from A (default 1), each shown K frames long")
        ->type_name("K");
    sheet_app->add_option("--scale", sheet_text.scale, "each pixel K x K pixels of the sheet (1 to 8)")
        ->type_name("K");
    sheet_app
        ->add_option("--pad", sheet_text.pad,
                     "transparent sheet pixels around the figure in every cell (0 to 256)")
        ->type_name("P");
    // Reuses the common help of --view from after its first ": ", with a lead of its own. That
    // text must therefore contain ": "; without it, find gives npos, adding 2 wraps round to 1,
    // and only the first letter would be cut.
    sheet_app
        ->add_option("--view", sheet_text.view,
                     "row 0's view: " +
                         std::string(view_option_help).substr(std::string(view_option_help).find(": ") + 2))
        ->type_name("YAW[,PITCH[,DISTANCE]]");
    sheet_app
        ->add_option("--fps", sheet_text.fps,
                     "frames a second the character plays at, for the cells' "
                     "durations in the atlas (default: the rate the mesh file's clip record gives, else 30)")
        ->type_name("F");
    sheet_app
        ->add_option(
            "--threads", sheet_text.threads,
            "threads that draw each frame (default 0: chosen frame by frame, from 1 to one per core)")
        ->type_name("N");

    std::string check_dir = ".";
    CLI::App* check_app = subcommand(app, "check", "Say whether the viewer will show the files of DIR, and why not.");
    check_app->add_option("DIR", check_dir, "folder of the three files (default: the current one)")->type_name("");

    std::string dump_file;
    CLI::App* dump_app = subcommand(app, "dump", "Show the chunks of a 3D Studio mesh file as the viewer reads them.");
    dump_app->add_option("FILE", dump_file, "the .3ds file")->type_name("")->required();

    import::ImportOptions import_options;
    std::string import_model, import_dir;
    CLI::App* import_app = subcommand(app, "import",
                                      "Make the three files in DIR from a model that modelling programs write today "
                                      "(anything assimp reads: glTF, FBX, COLLADA, .x, IQM, MD5, SMD, BVH, OBJ, ...), "
                                      "or from assimp's JSON form of one.");
    import_app->add_option("MODEL", import_model,
                           "the model file; one in assimp's JSON form (a JSON object that begins {\"__metadata__\": "
                           "{\"format\": \"assimp2json\") is read as that form, whatever its name")
        ->type_name("")
        ->required();
    // Not marked as required, because --list writes nothing and needs no folder. The branch that
    // runs the import asks for DIR in the other cases.
    import_app->add_option("DIR", import_dir, "folder to write the three files into (made when missing)")
        ->type_name("");
    // The import's options from their table: each value as given, read once
    // the parse is done.
    const auto import_rows = import::import_option_rows();
    // Sized once, before the loop: add_option keeps a reference to each string, and a vector that
    // grew later would move them.
    std::vector<std::string> import_texts(import_rows.size());
    // A plain array and not a vector of bool, which packs its values into bits and has no real
    // bool for add_flag to refer to. make_unique sets them all to false, which stands for not
    // given.
    const auto import_flags = std::make_unique<bool[]>(import_rows.size());
    // The index ties a row to its text and its flag, here and again after the parse, so the three
    // have to keep the same order and length. A row uses just one of the two.
    for (size_t i = 0; i < import_rows.size(); ++i) {
        const import::ImportOptionRow& row = import_rows[i];
        const std::string name = std::string("--") + row.name;
        if (row.kind == import::OptionKind::flag) {
            import_app->add_flag(name, import_flags[i], row.help);
        } else {
            import_app->add_option(name, import_texts[i], row.help)->type_name(row.value_name);
        }
    }
    // These two stand outside the table because they limit the process that reads the model; they
    // end up in ReaderLimits, not in ImportOptions.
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

    std::string page_dir, page_out;
    bool page_with_import = false;
    CLI::App* page_app = subcommand(app, "page",
                                    "Write a folder that any static web server serves: the web page, opening on the "
                                    "character of DIR at its rate, with the three files in OUT/character/.");
    page_app->add_option("DIR", page_dir, "folder of the three files")->type_name("")->required();
    page_app->add_option("OUT", page_out, "the folder to write: new, or empty")->type_name("")->required();
    page_app->add_flag("--with-import", page_with_import,
                       "put the importer's modules in too (about 5 MB), so that the page imports models dropped on "
                       "it");

    // A first word that is no option and no subcommand is a misspelt one.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        // The empty filter makes CLI11 give all the subcommands defined. Called with no argument
        // it would give only those parsed, and so far there are none.
        for (const CLI::App* sub : app.get_subcommands({})) {
            known = known || sub->get_name() == argv[1];
        }
        if (!known) {
            return usage_error("mode13-tool", std::string("unknown subcommand '") + argv[1] + "'");
        }
    }
    // A status here means that the run ends with the parse, so no command is started.
    if (const auto status = parse_command_line(app, argc, argv)) {
        return *status;
    }
    if (render_app->parsed()) {
        // The subcommand is passed and not app, because the checks count options such as --fps and
        // --scale, which belong to it.
        if (auto message = check_render(*render_app, render_text, render)) {
            return usage_error("mode13-tool render", *message);
        }
        return render_command(render);
    }
    if (sheet_app->parsed()) {
        if (auto message = check_sheet(*sheet_app, sheet_text, sheet)) {
            return usage_error("mode13-tool sheet", *message);
        }
        return sheet_command(sheet);
    }
    if (check_app->parsed()) {
        return check_command(check_dir);
    }
    if (dump_app->parsed()) {
        return dump_command(dump_file);
    }
    if (import_app->parsed()) {
        import_options.model = import_model;
        // The values are read in the table's order, the first fault said;
        // options that cannot be given together are said before any.
        std::optional<std::string> fault;
        for (size_t i = 0; i < import_rows.size(); ++i) {
            const import::ImportOptionRow& row = import_rows[i];
            // A flag counts as given when it is set, an option when it appeared at all, so an
            // option with an empty value is still read and can be refused.
            const bool given = row.kind == import::OptionKind::flag
                                   ? import_flags[i]
                                   : import_app->count(std::string("--") + row.name) > 0;
            if (!given) {
                continue;
            }
            // The reading goes on after a fault, so that options_conflict sees all the values that
            // could be set, but only the first message is kept. For a flag the text passed is
            // empty.
            if (auto takes = import::set_option_from_text(row, import_texts[i], import_options);
                takes && !fault) {
                fault = std::string("--") + row.name + " takes " + *takes + ", not '" + import_texts[i] + "'";
            }
        }
        // Replaces any fault found in the loop, so this test has to come after it and before the
        // fault is reported.
        if (const auto conflict = import::options_conflict(import_options)) {
            fault = conflict->file + " " + conflict->fault;
        }
        if (fault) {
            return usage_error("mode13-tool import", *fault);
        }
        // Comes after the values are read, since only then is import_options.list known.
        if (import_dir.empty() && !import_options.list) {
            return usage_error("mode13-tool import", "DIR is required (or --list, which writes nothing)");
        }
        // Starts with the default limits, and each option replaces only its own, so giving one
        // leaves the other as it was.
        ReaderLimits limits;
        if (import_app->count("--reader-seconds") > 0) {
            // The upper limit of 86400 seconds is one day.
            const auto seconds = whole_number(reader_seconds, 1, 86400);
            if (!seconds) {
                return usage_error("mode13-tool import",
                                   "--reader-seconds takes whole seconds from 1 to 86400, not '" + reader_seconds + "'");
            }
            limits.seconds = *seconds;
        }
        if (import_app->count("--reader-memory") > 0) {
            const auto memory = parse_memory_size(reader_memory);
            // A text that is no size at all and a size that is too small get the same message. The
            // size must be known to exist before it is compared.
            if (!memory || *memory < smallest_reader_memory) {
                return usage_error("mode13-tool import", "--reader-memory takes a size of " +
                                                             memory_size_text(smallest_reader_memory) +
                                                             " or more, such as 512M or 4G, not '" + reader_memory + "'");
            }
            limits.memory = *memory;
        }
        return import_command(import_options, limits, import_dir);
    }
    if (page_app->parsed()) {
        return page_command(page_dir, page_out, page_with_import);
    }
    // With exactly one subcommand required and the six others tested above, only demo is left. A
    // new subcommand needs its own branch before this line, or it would write the demo character.
    return demo_command(demo_dir);
}

}  // namespace

int tool_main(int argc, const char* const* argv) {
    // A signal stops the command, which then leaves no file of its own
    // behind, and the status says which signal it was.
    const InterruptScope interrupts;
    // The scope above must be in place before the command starts and last until its status is
    // settled, so the call stands inside its lifetime.
    const int status = parse_and_run(argc, argv);
    // A signal outweighs the command's own result: even a command that finished with 0 gives the
    // signal's status if one came in meanwhile.
    return interrupt_pending() != 0 ? interrupt_status() : status;
}

}  // namespace mode13
