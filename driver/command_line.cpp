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
    return "More: the user guide in the source, docs/guide/ (characters.md, programs.md, outputs.md, "
           "page.md, page-import.md, hostile-files.md, building.md, speed.md), and man " +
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

std::optional<long> whole_number(const std::string& text, long lo, long hi) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < lo || value > hi) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> decimal_number(const std::string& text, double lo, double hi) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(value >= lo && value <= hi)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace mode13
