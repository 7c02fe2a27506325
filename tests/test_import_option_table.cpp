// The table of the import's options and what is made from it: every row
// reaches mode13-tool import's command line and help, the model reader's
// arguments and the web page's form, and the refusals keep their words.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "import/import_options.h"
#include "import/worker_protocol.h"
#include "tests/import_support.h"

namespace mode13 {
namespace {

using import::ImportOptionRow, import::ImportOptions, import::OptionKind;
using Json = nlohmann::json;

// A value of each option as the command line writes it and as the form
// gives it, and the options it makes.
struct RowCase {
    std::string text;  // after --NAME; empty for a flag
    Json form;         // the form's member
    std::function<void(ImportOptions&)> expect;
};

const std::map<std::string, RowCase>& row_cases() {
    static const std::map<std::string, RowCase> cases{
        {"animation", {"walk", "walk", [](ImportOptions& o) { o.animation = "walk"; }}},
        {"time",
         {"0.25:1.5", "0.25:1.5",
          [](ImportOptions& o) {
              o.time = import::TimeSpan{0.25, 1.5};
          }}},
        {"picture", {"p.png", "p.png", [](ImportOptions& o) { o.picture = "p.png"; }}},
        {"skin", {"s.png", "s.png", [](ImportOptions& o) { o.skin = "s.png"; }}},
        {"background", {"b.png", "b.png", [](ImportOptions& o) { o.background = "b.png"; }}},
        {"height", {"500", 500, [](ImportOptions& o) { o.height = 500.0; }}},
        {"up",
         {"-z", "-z",
          [](ImportOptions& o) {
              o.up = import::SignedAxis{2, -1};
          }}},
        {"turn", {"-30.5", -30.5, [](ImportOptions& o) { o.turn = -30.5; }}},
        {"faces", {"0", 0, [](ImportOptions& o) { o.faces = 0; }}},
        {"keep-travel", {"", true, [](ImportOptions& o) { o.keep_travel = true; }}},
        {"list", {"", true, [](ImportOptions& o) { o.list = true; }}},
    };
    return cases;
}

bool every_image_given(const std::string&) { return true; }

std::string help_of_import() {
    const test::ImportRun run = test::import({"--help"});
    EXPECT_EQ(run.status, 0);
    return run.output;
}

// Each row: its line in the help, its value read from the command line's
// text and from the form's member into the same options, which the model
// reader's arguments carry whole; and each row in the page's form with its
// line beside it.
TEST(ImportOptionTable, EveryRowReachesEachOfItsConsumers) {
    const std::string help = help_of_import();
    const Json form = Json::parse(import::form_rows_json());
    const auto rows = import::import_option_rows();
    EXPECT_EQ(form.size(), static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const ImportOptionRow& r) {
                  return *r.label != '\0';
              })));
    for (const ImportOptionRow& row : import::import_option_rows()) {
        SCOPED_TRACE(row.name);
        const auto found = row_cases().find(row.name);
        ASSERT_NE(found, row_cases().end()) << "no case for this row";
        const RowCase& c = found->second;

        const std::string flag = std::string("--") + row.name;
        const std::string usage = row.kind == OptionKind::flag ? flag : flag + " " + row.value_name;
        const size_t line = help.find("  " + usage + " ");
        ASSERT_NE(line, std::string::npos) << help;
        EXPECT_EQ(
            help.substr(help.find_first_not_of(' ', line + 2 + usage.size()), std::string(row.help).size()),
            row.help);

        ImportOptions want;
        want.model = "m.obj";
        c.expect(want);
        const auto want_arguments = import::worker_arguments(want);
        EXPECT_NE(std::find(want_arguments.begin(), want_arguments.end(), flag), want_arguments.end());

        ImportOptions from_text;
        from_text.model = "m.obj";
        EXPECT_EQ(import::set_option_from_text(row, c.text, from_text), std::nullopt);
        EXPECT_EQ(import::worker_arguments(from_text), want_arguments);

        ImportOptions from_form;
        from_form.model = "m.obj";
        EXPECT_EQ(import::options_from_form(Json{{row.name, c.form}}.dump(), every_image_given, from_form),
                  std::nullopt);
        EXPECT_EQ(import::worker_arguments(from_form), want_arguments);

        ImportOptions back;
        ASSERT_EQ(import::parse_worker_arguments(want_arguments, back), std::nullopt);
        EXPECT_EQ(import::worker_arguments(back), want_arguments);

        const auto in_form =
            std::find_if(form.begin(), form.end(), [&](const Json& r) { return r["flag"] == row.name; });
        if (*row.label == '\0') {
            EXPECT_EQ(in_form, form.end()) << "an option without a label is in the page's form";
            continue;
        }
        ASSERT_NE(in_form, form.end());
        EXPECT_EQ((*in_form)["hint"], row.hint);
        EXPECT_EQ((*in_form)["label"], row.label);
    }
}

// What the command line says when it refuses a value, exactly as it always
// said it, and what the page's form says of the same faults.
TEST(ImportOptionTable, RefusalsKeepTheirWords) {
    const std::string help = "; try 'mode13-tool import --help'\n";
    struct Refusal {
        std::vector<std::string> args;
        const char* line;  // after "mode13-tool import: "
    };
    const Refusal refusals[] = {
        {{"--time", "2:1"}, "--time takes START:END in seconds, START at least 0 and below END, not '2:1'"},
        {{"--time", "1:inf"},
         "--time takes START:END in seconds, START at least 0 and below END, not '1:inf'"},
        {{"--up", "w"}, "--up takes +x, -x, +y, -y, +z or -z, not 'w'"},
        {{"--turn", "1e9"}, "--turn takes degrees from -3600 to 3600, not '1e9'"},
        {{"--turn", "-3600.5"}, "--turn takes degrees from -3600 to 3600, not '-3600.5'"},
        {{"--faces", "3"}, "--faces takes 0 (every face) or a whole number from 4 to 10000000, not '3'"},
        {{"--faces", "10000001"},
         "--faces takes 0 (every face) or a whole number from 4 to 10000000, not '10000001'"},
        {{"--height", "1.5"}, "--height takes whole scene units from 1 to 100000, not '1.5'"},
        {{"--height", "0"}, "--height takes whole scene units from 1 to 100000, not '0'"},
        {{"--picture", "p.png", "--skin", "s.png"},
         "--picture is the whole picture: give it, or --skin and --background, not both"},
        {{"--reader-seconds", "0"}, "--reader-seconds takes whole seconds from 1 to 86400, not '0'"},
        {{"--reader-memory", "1K"},
         "--reader-memory takes a size of 64 MiB or more, such as 512M or 4G, not '1K'"},
    };
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> args{"m.obj", "out"};
        args.insert(args.end(), refusal.args.begin(), refusal.args.end());
        const test::ImportRun run = test::import(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors, std::string("mode13-tool import: ") + refusal.line + help);
    }

    struct FormRefusal {
        Json form;
        const char* fault;
    };
    const FormRefusal form_refusals[] = {
        {{{"height", 0}}, "--height: takes whole scene units from 1 to 100000, not 0"},
        {{{"height", "500"}}, "--height: takes whole scene units from 1 to 100000, not \"500\""},
        {{{"turn", 3600.5}}, "--turn: takes degrees from -3600 to 3600, not 3600.5"},
        {{{"faces", 2}}, "--faces: takes 0 (every face) or a whole number from 4 to 10000000, not 2"},
        {{{"time", 3}}, "--time: takes START:END in seconds, START at least 0 and below END, not 3"},
        {{{"up", "+w"}}, "--up: takes +x, -x, +y, -y, +z or -z, not \"+w\""},
        {{{"animation", 0}}, "--animation: is not an option the importer takes with 0"},
        {{{"keep-travel", "yes"}}, "--keep-travel: is not an option the importer takes with \"yes\""},
        {{{"loop", true}}, "--loop: is not an option the importer takes with true"},
        {{{"picture", "p.png"}, {"background", "b.png"}},
         "--picture: is the whole picture: give it, or --skin and --background, not both"},
        {Json::array(), "the import's options: are not a JSON object"},
    };
    for (const FormRefusal& refusal : form_refusals) {
        ImportOptions options;
        const auto fault = import::options_from_form(refusal.form.dump(), every_image_given, options);
        ASSERT_TRUE(fault) << refusal.form.dump();
        EXPECT_EQ(format_fault(*fault), refusal.fault);
    }
    ImportOptions options;
    const auto fault =
        import::options_from_form(R"({"skin": "s.png"})", [](const std::string&) { return false; }, options);
    ASSERT_TRUE(fault);
    EXPECT_EQ(format_fault(*fault), "--skin: is not an option the importer takes with \"s.png\"");
}

// Numbers from the form are read as the command line reads their text:
// a turn too small for an exponent-free short form still reads back
// exactly, and a whole number is whole however JSON writes it.
TEST(ImportOptionTable, FormNumbersReadAsTheirText) {
    struct Case {
        const char* json;
        std::function<bool(const ImportOptions&)> holds;
    };
    const Case cases[] = {
        {R"({"turn": 1e-7})", [](const ImportOptions& o) { return o.turn == 1e-7; }},
        {R"({"turn": -3600})", [](const ImportOptions& o) { return o.turn == -3600.0; }},
        {R"({"height": 1e3})", [](const ImportOptions& o) { return o.height == 1000.0; }},
        {R"({"faces": 4.0})", [](const ImportOptions& o) { return o.faces == size_t{4}; }},
    };
    for (const Case& c : cases) {
        ImportOptions options;
        EXPECT_EQ(import::options_from_form(c.json, every_image_given, options), std::nullopt) << c.json;
        EXPECT_TRUE(c.holds(options)) << c.json;
    }
}

}  // namespace
}  // namespace mode13
