// The import's options in one table: each row names an option, the kind of
// value it takes and its bounds, its help line and the page form's words,
// and the field of ImportOptions it fills. mode13-tool import's command
// line, its help, the model reader's arguments, the web page's form and its
// reading of that form are all made from the rows, so that an option is
// added by adding a row.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "assets/fault.h"
#include "import/import.h"

namespace mode13::import {

// The kinds of value an option takes, each read by one parser
// (option_value_fault) wherever the value comes from.
enum class OptionKind {
    text,       // any text
    image,      // an image file's name
    time_span,  // START:END in seconds (parse_time_span)
    whole,      // a whole number from lo to hi (or 0 as well, when zero_too)
    decimal,    // a decimal number from lo to hi
    axis,       // +x, -x, +y, -y, +z or -z (parse_axis)
    flag,       // given or not; takes no value
};

// The field of ImportOptions an option fills. Its type says how the value
// passes to the model reader: as exactly the value it is (numbers in their
// shortest form that reads back the same).
using OptionField =
    std::variant<std::optional<std::string> ImportOptions::*,
                 std::optional<std::filesystem::path> ImportOptions::*,
                 std::optional<TimeSpan> ImportOptions::*, std::optional<double> ImportOptions::*,
                 std::optional<SignedAxis> ImportOptions::*, std::optional<size_t> ImportOptions::*,
                 bool ImportOptions::*>;

struct ImportOptionRow {
    const char* name;  // the option without its dashes: "height" for --height
    OptionKind kind;
    OptionField field;
    const char* value_name;  // the help's name for its value: "UNITS"; empty for a flag
    const char* help;        // mode13-tool import --help's line
    // What a value must be, as the refusal of another says: "--NAME takes
    // TAKES, not 'VALUE'". For whole and decimal kinds " from LO to HI"
    // follows it.
    const char* takes;
    double lo = 0.0, hi = 0.0;  // the bounds of whole and decimal kinds
    bool zero_too = false;      // a whole kind that takes 0 below lo as well
    // The web page's form: the option's label and the line beside it; an
    // option without a label is not in the form.
    const char* label = "";
    const char* hint = "";
    int form_place = 0;  // where the form shows it, from 0 at its top
};

std::span<const ImportOptionRow> import_option_rows();

// START:END in seconds, START at least 0 and below END, as --time takes
// it; none when text is not that.
std::optional<TimeSpan> parse_time_span(const std::string& text);

// The row of --name (name without its dashes); none for an option there
// is not.
const ImportOptionRow* import_option_row(const std::string& name);

// What a value of the row must be: its takes, with its bounds.
std::string option_takes(const ImportOptionRow& row);

// Sets the row's field from text as the user writes it (a flag from any
// text: it is given); or says, with option_takes, why text is not a value
// it takes, and leaves options as they were.
std::optional<std::string> set_option_from_text(const ImportOptionRow& row, const std::string& text,
                                                ImportOptions& options);

// What the options given cannot be together; none when they can.
std::optional<Fault> options_conflict(const ImportOptions& options);

// The row's value in options as the model reader's argument takes it, and
// back; none when the option is not given, false for text it cannot be.
std::optional<std::string> reader_argument(const ImportOptionRow& row, const ImportOptions& options);
bool set_from_reader_argument(const ImportOptionRow& row, const std::string& text, ImportOptions& options);

// The options as the web page's form gives them: a JSON object whose
// members are named as the rows, each with its value as the form holds it
// ("animation": "walk", "height": 500, "up": "+z", "keep-travel": true),
// the images by the names of the files given (image_given says which
// options have their image). A member the form left empty is not there.
// The form keeps each value within the rows' bounds; what it did not is
// refused in the command's words.
std::optional<Fault> options_from_form(const std::string& json, bool (*image_given)(const std::string& name),
                                       ImportOptions& options);

// The rows as the web page builds its form from them: a JSON array in the
// form's order of {flag, label, kind, hint} with the bounds each kind
// gives its input (min, max, step, pattern, choices).
std::string form_rows_json();

}  // namespace mode13::import
