// The man pages, the user guide and the README against the programs' own
// --help: every option of every command is in them, and the keys the viewer
// answers to; each --help ends by naming the guide's pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// The command goes through the shell, so a caller must quote a path that may hold spaces, as
// helps() does. Only standard output comes back. A command that cannot start gives an empty string
// and a failure; one that exits with anything but 0 still gives what it printed, with a failure
// recorded by the pclose check.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        // The buffer has no terminating zero, so the count from fread says how much of it to take.
        out.append(buffer, got);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// The long options a --help lists, one an option line.
std::set<std::string> options_in_help(const std::string& help) {
    std::set<std::string> options;
    // The short form must touch its comma: "  -h,--help" gives "--help". At least one leading
    // space is required, so an option named in a line that starts at the margin is not taken.
    static const std::regex option_line(R"(^ +(?:-\w,)?(--[a-z][a-z-]*))");
    size_t at = 0;
    while (at < help.size()) {
        // A last line without a newline makes find return npos, and the min turns that into the
        // end of the text. Then at becomes size + 1 and the loop ends.
        const size_t end = std::min(help.find('\n', at), help.size());
        const std::string line = help.substr(at, end - at);
        // The match holds iterators into line, so line has to be a named string that outlives it.
        std::smatch match;
        if (std::regex_search(line, match, option_line)) {
            options.insert(match[1]);
        }
        at = end + 1;
    }
    return options;
}

// The subcommands a --help lists under "Subcommands:".
std::vector<std::string> subcommands_in_help(const std::string& help) {
    std::vector<std::string> names;
    const size_t start = help.find("Subcommands:\n");
    if (start == std::string::npos) {
        return names;
    }
    // Exactly two spaces, a lower-case name and a space. A line indented further, such as a
    // wrapped description, does not match and so ends the list.
    static const std::regex name_line(R"(^  ([a-z]+) )");
    // 13 is the length of "Subcommands:\n", which puts at on the first name's line.
    size_t at = start + 13;
    while (at < help.size()) {
        const size_t end = std::min(help.find('\n', at), help.size());
        const std::string line = help.substr(at, end - at);
        std::smatch match;
        if (!std::regex_search(line, match, name_line)) {
            break;
        }
        names.push_back(match[1]);
        at = end + 1;
    }
    return names;
}

// Text as roff writes it: each "-" escaped.
std::string in_roff(const std::string& text) {
    // "--help-all" comes out as "\-\-help\-all", the form to search for in a page's source.
    std::string out;
    for (char c : text) {
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return out;
}

struct Program {
    const char* name;
    std::string path;
};

std::vector<Program> programs() {
    std::vector<Program> list = {{"mode13-tool", MODE13_TOOL}};
#ifdef MODE13_VIEWER
    // The viewer joins the list only when the build defines its path; without it the loops over
    // programs() cover the tool alone.
    list.push_back({"mode13", MODE13_VIEWER});
#endif
    return list;
}

// Every command's help: the program's and each subcommand's.
std::vector<std::pair<std::string, std::string>> helps(const Program& program) {
    std::vector<std::pair<std::string, std::string>> all;
    // The program's own help comes first because it is also the source of the subcommand names.
    // The names built here, such as "mode13-tool render", are the keys of guide_page_of, so a new
    // subcommand needs an entry there.
    const std::string top = output_of("\"" + program.path + "\" --help");
    all.emplace_back(program.name, top);
    for (const std::string& sub : subcommands_in_help(top)) {
        all.emplace_back(std::string(program.name) + " " + sub, output_of("\"" + program.path + "\" " + sub + " --help"));
    }
    return all;
}

const fs::path readme = fs::path(MODE13_SOURCE_TESTS) / ".." / "README.md";
const fs::path guide = fs::path(MODE13_SOURCE_TESTS) / ".." / "docs" / "guide";

// The page of the user guide that tells of each command's options; the
// options every command has are told of with the programs.
const std::map<std::string, std::string> guide_page_of = {
    {"mode13", "programs.md"},
    {"mode13-tool", "programs.md"},
    {"mode13-tool check", "programs.md"},
    {"mode13-tool dump", "programs.md"},
    {"mode13-tool demo", "programs.md"},
    {"mode13-tool render", "outputs.md"},
    {"mode13-tool import", "characters.md"},
    {"mode13-tool page", "page.md"},
    {"mode13-tool sheet", "sprites.md"},
};
// These are looked up in programs.md whatever the command, so the page of render or import need
// not repeat them.
const std::set<std::string> options_of_every_command = {"--help", "--help-all", "--version"};

TEST(Documentation, ManPagesAndTheGuideHoldEveryOptionOfEveryCommand) {
#ifndef MODE13_MAN_PAGES
    GTEST_SKIP() << "help2man was not found when the build was configured: no man pages";
#else
    const std::string programs_page = test::read_text(guide / "programs.md");
    for (const Program& program : programs()) {
        const std::string page = test::read_text(fs::path(MODE13_MAN_PAGES) / (std::string(program.name) + ".1"));
        // An assertion rather than an expectation: with an empty page each search below would fail
        // and bury the cause.
        ASSERT_FALSE(page.empty()) << program.name << ".1 was not made";
        for (const char* section : {".SH \"EXIT STATUS\"", ".SH EXAMPLES"}) {
            EXPECT_NE(page.find(section), std::string::npos) << program.name << ".1 lacks " << section;
        }
        const auto all = helps(program);
        for (const auto& [command, help] : all) {
            SCOPED_TRACE(command);
            // A subcommand needs a subsection whose heading starts with its full name and a space;
            // the program's own options belong to the page as a whole.
            if (command != program.name) {
                EXPECT_NE(page.find(".SS \"" + command + " "), std::string::npos) << "no section of its own";
            }
            // The map's at() throws for a command it lacks, so this has to come before it.
            ASSERT_TRUE(guide_page_of.contains(command)) << "no page of the guide tells of it";
            const std::string guide_page = guide_page_of.at(command);
            const std::string guide_text = test::read_text(guide / guide_page);
            ASSERT_FALSE(guide_text.empty()) << guide_page;
            const std::set<std::string> options = options_in_help(help);
            // Guards the loop below, which would pass without checking a thing if the help's
            // layout changed and no option was recognised.
            EXPECT_TRUE(options.contains("--help")) << help;
            for (const std::string& option : options) {
                EXPECT_NE(page.find(in_roff(option)), std::string::npos) << option << " is not in " << program.name
                                                                         << ".1";
                const bool shared = options_of_every_command.contains(option);
                EXPECT_NE((shared ? programs_page : guide_text).find(option), std::string::npos)
                    << option << " is not in docs/guide/" << (shared ? "programs.md" : guide_page);
            }
        }
    }
#endif
}

// The keys of the viewer, in its man page's KEYS section and in the
// README's key table; the key script's section names their scan codes.
TEST(Documentation, EveryKeyIsInTheManPagesAndTheReadme) {
#ifndef MODE13_MAN_PAGES
    GTEST_SKIP() << "help2man was not found when the build was configured: no man pages";
#else
    struct Key {
        const char* readme;  // as the README's table names it
        // Matched against the page's raw roff source, so the escaped minus and the quotes around
        // the slash are part of the text sought.
        const char* page;    // as the man page's KEYS section does
        const char* code;    // the make code in the key script's section, when the script can send it
    };
    // The left arrow's 4b stands for all four arrows. Alt+Enter has no code, and its null skips
    // the last check of the loop.
    const Key keys[] = {
        {"arrows", "arrows", "4b"}, {"`-` / `=`", "\\- \" / \" =", "0c"}, {"Home", "Home", "47"},
        {"Space", "Space", "39"},   {"`.` / `,`", ". \" / \" ,", "34"},    {"F12", "F12", "58"},
        {"F11", "F11", "57"},       {"Esc", "Esc", "01"},                  {"Alt+Enter", "Alt+Enter", nullptr},
    };
    const std::string readme_text = test::read_text(readme);
    const size_t table = readme_text.find("## Keys");
    ASSERT_NE(table, std::string::npos);
    // Runs from the heading to the next one of the same level. The search starts one past table;
    // when no heading follows, npos less table is still a huge count, which substr cuts to the end
    // of the text.
    const std::string key_table = readme_text.substr(table, readme_text.find("\n## ", table + 1) - table);
    const std::string viewer_page = test::read_text(fs::path(MODE13_MAN_PAGES) / "mode13.1");
    const std::string tool_page = test::read_text(fs::path(MODE13_MAN_PAGES) / "mode13-tool.1");
    const size_t keys_section = tool_page.find(".SH \"KEY SCRIPT\"");
    // Must hold before the cut below, since substr throws when its start is npos.
    ASSERT_NE(keys_section, std::string::npos) << "mode13-tool.1 has no KEY SCRIPT section";
    const std::string script_section = tool_page.substr(keys_section, tool_page.find(".SH", keys_section + 1) - keys_section);
    for (const Key& key : keys) {
        SCOPED_TRACE(key.readme);
        // The leading bar and space tie the name to the start of a table cell, so a mention in
        // running text does not count.
        EXPECT_NE(key_table.find("| " + std::string(key.readme)), std::string::npos) << "not in the README's key table";
#ifdef MODE13_VIEWER
        const size_t section = viewer_page.find(".SH KEYS");
        ASSERT_NE(section, std::string::npos) << "mode13.1 has no KEYS section";
        EXPECT_NE(viewer_page.find(key.page, section), std::string::npos) << "not in mode13.1's KEYS";
#endif
        if (key.code) {
            // The word boundaries make the code stand alone: "e0 4b" holds 4b, while "0x4b" does
            // not, as x and 4 are both word characters. Case counts too, so "4B" would not do.
            EXPECT_TRUE(std::regex_search(script_section, std::regex(std::string("\\b") + key.code + "\\b")))
                << "make code " << key.code << " not in the key script's section";
        }
    }
#endif
}

// Each --help, the program's and every subcommand's, ends in one line that
// names every page of the user guide, each of which is there.
TEST(Documentation, EveryHelpEndsByNamingThePagesOfTheGuide) {
    std::set<std::string> pages;
    for (const auto& entry : fs::directory_iterator(guide)) {
        // The guide's README is left out of the set, so a help that named it would fail the
        // comparison below.
        if (entry.path().extension() == ".md" && entry.path().filename() != "README.md") {
            pages.insert(entry.path().filename().string());
        }
    }
    ASSERT_FALSE(pages.empty());
    // A slash is outside the class, so "docs/guide/page.md" gives "page.md". A page whose name
    // held a digit, capital or underscore would not be read whole, and the sets would differ.
    static const std::regex page_name(R"([a-z-]+\.md)");
    for (const Program& program : programs()) {
        for (const auto& [command, help] : helps(program)) {
            SCOPED_TRACE(command);
            // Steps back over the closing newlines to the last character of the last line.
            const size_t end = help.find_last_not_of('\n');
            ASSERT_NE(end, std::string::npos);
            const size_t start = help.rfind('\n', end);
            // For "a\nMore\n" end is 5 and start is 1, giving the 4 characters from 2, "More". If
            // the help is a single line, start is npos and start + 1 wraps to 0, so the count is
            // still right.
            const std::string last =
                help.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
            EXPECT_TRUE(last.starts_with("More: ")) << last;
            EXPECT_NE(last.find("docs/guide/"), std::string::npos) << last;
            // The full stop tells the programs apart: "man mode13." is not found in "man
            // mode13-tool.".
            EXPECT_NE(last.find("man " + std::string(program.name) + "."), std::string::npos) << last;
            std::set<std::string> named;
            for (auto it = std::sregex_iterator(last.begin(), last.end(), page_name);
                 it != std::sregex_iterator(); ++it) {
                named.insert(it->str());
            }
            // Equal sets fail both ways: on a page the line leaves out and on a name with no file
            // behind it. A new page in the folder therefore has to be added to each help.
            EXPECT_EQ(named, pages) << last;
        }
    }
}

}  // namespace
}  // namespace mode13
