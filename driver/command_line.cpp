#include "driver/command_line.h"

#include <charconv>
#include <cstdio>

namespace mode13 {

int usage_error(const std::string& command, const std::string& what) {
    std::fprintf(stderr, "%s: %s; try '%s --help'\n", command.c_str(), what.c_str(), command.c_str());
    return usage_status;
}

namespace {

// The full name of the command that was being read: the program, and the
// subcommand when one was chosen.
std::string command_name(CLI::App& app) {
    std::string name = app.get_name();
    for (CLI::App* sub : app.get_subcommands()) {
        name += " " + sub->get_name();
    }
    return name;
}

// Words that no option or positional took: the first option among them is
// the word at fault, else the first of them.
std::optional<std::string> unexpected_word(const CLI::App& app) {
    const std::vector<std::string> extras = app.remaining(true);
    for (const std::string& word : extras) {
        if (word.starts_with("-")) {
            return "unknown option '" + word + "'";
        }
    }
    if (!extras.empty()) {
        return "unexpected argument '" + extras.front() + "'";
    }
    return std::nullopt;
}

}  // namespace

std::string more_help_line(const std::string& program) {
    return "More: the user guide in the source, docs/guide/ (characters.md, files.md, programs.md, stopping.md, outputs.md, "
           "video.md, sprites.md, page.md, page-import.md, model-reader.md, hostile-files.md, building.md, speed.md), and man " +
           program + ".";
}

std::string help_of_all(CLI::App& app) {
    std::string text = app.help();
    // The footer, which says where to read more, ends the whole text.
    const std::string footer = app.get_footer();
    const size_t footer_at = footer.empty() ? std::string::npos : text.rfind(footer);
    if (footer_at != std::string::npos) {
        text.erase(footer_at, footer.size());
        text.erase(text.find_last_not_of('\n') + 1);
        text += "\n";
    }
    for (CLI::App* sub : app.get_subcommands({})) {
        // The usage line, as a heading, the description under it, then the
        // positionals and options, without the -h, --help-all and --version
        // every one has.
        const std::string help = sub->help();
        std::string usage, options;
        size_t at = 0;
        while (at < help.size()) {
            const size_t end = std::min(help.find('\n', at), help.size());
            const std::string line = help.substr(at, end - at);
            at = end + 1;
            const std::string word = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            if (line.starts_with("Usage: ")) {
                usage = line.substr(7);
                if (!usage.starts_with(app.get_name() + " ")) {
                    usage = app.get_name() + " " + usage;
                }
            } else if (line.starts_with("  ") && !word.starts_with("-h,--help") && !word.starts_with("--help-all ") &&
                       !word.starts_with("--version ")) {
                options += line + "\n";
            }
        }
        text += "\n" + usage + ":\n  " + sub->get_description() + "\n\n" + options;
    }
    if (footer_at != std::string::npos) {
        text += "\n" + footer + "\n";
    }
    return text;
}

std::optional<int> parse_command_line(CLI::App& app, int argc, const char* const* argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(help_of_all(app).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        // A word nothing took explains the fault better than what it led to
        // (a required option or subcommand then missing).
        return usage_error(command_name(app), unexpected_word(app).value_or(e.what()));
    }
    if (const auto word = unexpected_word(app)) {
        return usage_error(command_name(app), *word);
    }
    return std::nullopt;
}

std::optional<ViewState> view_option(const std::string& text) {
    ViewState view = start_view;
    int32_t* const fields[] = {&view.yaw, &view.pitch, &view.distance};
    const long limits[] = {3600, 3600, 100000};
    size_t start = 0;
    for (size_t field = 0; field < 3; ++field) {
        const size_t comma = text.find(',', start);
        const auto value = whole_number(text.substr(start, comma - start), -limits[field], limits[field]);
        if (!value) {
            return std::nullopt;
        }
        *fields[field] = static_cast<int32_t>(*value);
        if (comma == std::string::npos) {
            return view;
        }
        start = comma + 1;
    }
    return std::nullopt;  // a fourth value
}

std::optional<std::string> take_view_option(const CLI::App& app, const std::string& text, ViewState& view) {
    if (app.count("--view") == 0) {
        return std::nullopt;
    }
    const auto given = view_option(text);
    if (!given) {
        return "--view takes YAW[,PITCH[,DISTANCE]] in whole degrees and scene units, not '" + text + "'";
    }
    view = *given;
    return std::nullopt;
}

const char* const view_option_help =
    "the first pass's view: yaw and pitch in whole degrees (-3600 to 3600) and the distance in scene units "
    "(-100000 to 100000), as the arrows and - and = change them (default 0,90,1200, the start view; a larger "
    "yaw turns the character counter-clockwise seen from above, as Left does)";

}  // namespace mode13
