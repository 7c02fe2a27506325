// The links of the README and of docs/: every relative link names a file or
// folder that is there, every #anchor a heading of the page it points into,
// and the README leads to every page of the user guide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// A heading's anchor as GitHub makes it: lower case, punctuation left out,
// spaces made hyphens; a second heading of the same text gets "-1", and so on.
std::set<std::string> anchors_of(const std::string& markdown) {
    std::set<std::string> anchors;
    // Counts the headings met so far by their plain anchor, before any number is added to it.
    std::map<std::string, int> seen;
    std::istringstream lines(markdown);
    std::string line;
    bool fenced = false;
    while (std::getline(lines, line)) {
        // A fence line flips the state, and so do the lines that open and close later blocks.
        // Without it a shell comment such as "# build" in a code block would count as a heading.
        if (line.starts_with("```")) {
            fenced = !fenced;
        }
        if (fenced || !line.starts_with("#")) {
            continue;
        }
        // A line of nothing but # characters makes find_first_not_of return npos, which substr
        // would throw on; the clamp to the line's size gives an empty text instead.
        const std::string text = line.substr(std::min(line.find_first_not_of('#'), line.size()));
        std::string anchor;
        for (const char c : text) {
            // The character functions are undefined for negative values, which a plain char may
            // hold for bytes from 0x80 up. Those bytes are parts of UTF-8 letters and are kept.
            const auto byte = static_cast<unsigned char>(c);
            if (std::isalnum(byte) || c == '-' || c == '_' || byte >= 0x80) {
                anchor += static_cast<char>(std::tolower(byte));
            } else if (c == ' ') {
                anchor += '-';
            }
        }
        // The space after the # characters has become a hyphen by now: "## Twice" gives "-twice",
        // cut here to "twice".
        anchor.erase(0, std::min(anchor.find_first_not_of('-'), anchor.size()));
        // The count is of earlier headings with this anchor, so two headings "Twice" give "twice"
        // and "twice-1", and "twice-2" does not exist.
        const int count = seen[anchor]++;
        anchors.insert(count == 0 ? anchor : anchor + "-" + std::to_string(count));
    }
    return anchors;
}

// The line counts from 1, and the target is as written in the page, with its #anchor if it has
// one.
struct Link {
    int line;
    std::string target;
};

// The links of a page, outside code: [text](target) and ![alt](target).
std::vector<Link> links_of(const std::string& markdown) {
    // Group 1 is the target, which ends at white space or the closing bracket; a quoted title
    // after it is matched but not kept.
    static const std::regex link(R"(!?\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\))");
    static const std::regex code_span("`[^`]*`");
    std::vector<Link> links;
    std::istringstream lines(markdown);
    std::string line;
    bool fenced = false;
    // The number goes up in the loop header so that skipped lines count too and faults name the
    // true line.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (line.starts_with("```")) {
            fenced = !fenced;
            continue;
        }
        if (fenced || line.starts_with("    ") || line.starts_with("\t")) {
            continue;
        }
        // The match iterators point into this string, so it must be a named variable that outlives
        // the loop below.
        const std::string text = std::regex_replace(line, code_span, "");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator();
             ++it) {
            links.push_back({number, (*it)[1]});
        }
    }
    return links;
}

// "PAGE:LINE: TARGET: what is wrong" for every link of the pages (paths
// from root) that leads nowhere; web addresses are not followed.
std::vector<std::string> broken_links(const fs::path& root, const std::vector<fs::path>& pages) {
    std::vector<std::string> faults;
    for (const fs::path& page : pages) {
        const std::string markdown = test::read_text(root / page);
        for (const Link& link : links_of(markdown)) {
            if (link.target.find("://") != std::string::npos || link.target.starts_with("mailto:")) {
                continue;
            }
            // With no # the position is npos, and substr then takes the whole target as the path.
            const size_t hash = link.target.find('#');
            const std::string path = link.target.substr(0, hash);
            // A bare "#top" points into the page itself. Other paths start at the page's own
            // folder: "b.md" in docs/a.md means docs/b.md.
            const fs::path target = path.empty() ? root / page : root / page.parent_path() / path;
            const std::string place =
                page.generic_string() + ":" + std::to_string(link.line) + ": " + link.target;
            // With an error code, a path that cannot be examined counts as absent instead of
            // throwing out of the check.
            std::error_code ec;
            if (!fs::exists(target, ec)) {
                faults.push_back(place + ": no such file");
            } else if (hash != std::string::npos) {
                const std::string anchor = link.target.substr(hash + 1);
                // The extension is tested first so that folders and pictures are never read as
                // text; an anchor on one of them is a fault.
                if (target.extension() != ".md" || !anchors_of(test::read_text(target)).contains(anchor)) {
                    faults.push_back(place + ": no heading of that anchor");
                }
            }
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

const fs::path source = fs::path(MODE13_SOURCE_TESTS).parent_path();

TEST(DocumentLinks, EveryLinkOfTheReadmeAndTheDocsLeadsSomewhere) {
    std::vector<fs::path> pages = {"README.md"};
    for (const auto& entry : fs::recursive_directory_iterator(source / "docs")) {
        if (entry.path().extension() == ".md") {
            pages.push_back(entry.path().lexically_relative(source));
        }
    }
    // Folder iteration has no set order; sorting keeps the list of faults the same from run to
    // run.
    std::sort(pages.begin(), pages.end());
    const std::vector<std::string> faults = broken_links(source, pages);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST(DocumentLinks, TheReadmeLeadsToEveryPageOfTheGuide) {
    std::set<std::string> linked;
    for (const Link& link : links_of(test::read_text(source / "README.md"))) {
        // Compared as plain text below, so the README must write the path exactly as
        // docs/guide/NAME.md.
        linked.insert(link.target.substr(0, link.target.find('#')));
    }
    size_t pages = 0;
    for (const auto& entry : fs::directory_iterator(source / "docs" / "guide")) {
        if (entry.path().extension() == ".md") {
            ++pages;
            const std::string page = "docs/guide/" + entry.path().filename().string();
            EXPECT_TRUE(linked.contains(page)) << "the README has no link to " << page;
        }
    }
    // Keeps the test from passing on an empty folder, where the loop would check nothing.
    EXPECT_GT(pages, 1u);
}

// The check itself, on small trees: each broken link named with its place,
// and none of the links that do lead somewhere.
TEST(DocumentLinks, TheCheckNamesEachLinkThatLeadsNowhere) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<std::string> faults;
    };
    // The expected faults stand in the order of the pages, then of the links in each. In the
    // second case docs/a.md links to README.md, which is sought as docs/README.md and so is not
    // found.
    const Case cases[] = {
        {"links that lead somewhere",
         {{"README.md",
           "# Top\n[a](docs/a.md) ![p](docs/p.png) [f](docs/) [w](https://example.org/x.md) [h](#top)\n"
           "[s](docs/a.md#the-files-of-f12-and-f11) [d](docs/a.md#twice-1 \"title\")\n"},
          {"docs/a.md", "# A\n## The files of `F12` and F11!\n## Twice\n## Twice\n[up](../README.md#top)\n"},
          {"docs/p.png", ""}},
         {}},
        {"a missing file, one from the wrong folder, an anchor without a heading",
         {{"README.md",
           "# Top\n\nText [gone](docs/gone.md) and\n[b](b.md) [c](docs/a.md#nowhere) [t](#twice-2)\n"
           "## Twice\n## Twice\n"},
          {"docs/a.md", "# A\n[b](b.md) [r](README.md)\n"},
          {"docs/b.md", "# B\n"}},
         {"README.md:3: docs/gone.md: no such file", "README.md:4: b.md: no such file",
          "README.md:4: docs/a.md#nowhere: no heading of that anchor",
          "README.md:4: #twice-2: no heading of that anchor", "docs/a.md:2: README.md: no such file"}},
        {"links in code are not links",
         {{"README.md", "# Top\n`[a](gone.md)`\n\n    [b](gone.md)\n```\n[c](gone.md)\n```\n"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // Filled in the map's byte order, which puts README.md before docs/a.md, as the expected
        // faults do.
        std::vector<fs::path> pages;
        for (const auto& [name, text] : c.files) {
            fs::create_directories((dir.path / name).parent_path());
            test::write_text(dir.path / name, text);
            if (name.ends_with(".md")) {
                pages.push_back(name);
            }
        }
        EXPECT_EQ(joined(broken_links(dir.path, pages)), joined(c.faults));
    }
}

}  // namespace
}  // namespace mode13
