/*
 * Holds the importer's options as one table of rows, each tying a name, a kind, help and form
 * texts and limits to a field of ImportOptions, and moves values between those fields and text.
 * Typed text goes through read_kind, which checks it by the row's kind, and then PutValue, which
 * stores it by the field's type. A JSON form is first turned into that same text, so both ways in
 * share one set of checks. A second pair, ArgumentOf and SetFromArgument, carries options already
 * set to the reader and back as text. The table also yields the form's own description as JSON.
 */
#include "import/import_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "driver/number_text.h"

namespace mode13::import {

namespace {

using Json = nlohmann::json;

// The rows, in the order mode13-tool import --help lists them.
const ImportOptionRow rows[] = {
    // Not in the page's form (no label): the page shows what it imports.
    {"list", OptionKind::flag, &ImportOptions::list, "",
     "say what the model holds, one line each (its clips, meshes, per-vertex animation and the images it "
     "names), and write nothing; DIR is not needed",
     "", 0, 0, false, "", "", 0},
    {"animation", OptionKind::text, &ImportOptions::animation, "NAME|INDEX",
     "the clip to play, by name or number (default: the first)", "", 0, 0, false, "clip",
     "name or number from 0 (default: the first)", 0},
    {"time", OptionKind::time_span, &ImportOptions::time, "START:END",
     "the part of the clip that frames 1 to 29 show, in seconds from its start (default: all of it)",
     "START:END in seconds, START at least 0 and below END", 0, 0, false, "time",
     "START:END of the clip in seconds (default: the whole clip)", 1},
    {"picture", OptionKind::image, &ImportOptions::picture, "IMAGE",
     "an image (PNG, JPEG, BMP, TGA, ...) for the whole picture, the background and every face's texture at "
     "once, scaled to 320 x 200 in 256 colours",
     "", 0, 0, false, "picture", "an image for the whole picture (default: the demo's)", 7},
    {"skin", OptionKind::image, &ImportOptions::skin, "IMAGE",
     "an image for the triangle of the picture that every face shows (with a tile's rim)", "", 0, 0, false,
     "skin", "an image for the triangle every face shows", 8},
    {"background", OptionKind::image, &ImportOptions::background, "IMAGE",
     "an image for the rest of the picture, behind the figure", "", 0, 0, false, "background",
     "an image for the rest of the picture", 9},
    {"height", OptionKind::whole, &ImportOptions::height, "UNITS",
     "the tallest frame's height in scene units (default 900, or what stands whole in the start view and "
     "large "
     "enough to see)",
     "whole scene units", 1, 100000, false, "height",
     "of the tallest frame, in scene units (default: 900, or what stands whole and large enough)", 2},
    {"up", OptionKind::axis, &ImportOptions::up, "AXIS",
     "the model's axis that is up: +x, -x, +y, -y, +z or -z (default: the file's, else +y)",
     "+x, -x, +y, -y, +z or -z", 0, 0, false, "up",
     "the model's axis that is up (default: the file's, or +y, stood up when it lies flat)", 4},
    {"turn", OptionKind::decimal, &ImportOptions::turn, "DEGREES",
     "turn the figure about its up axis, counter-clockwise seen from above (default: a quarter turn where "
     "that "
     "shows its broad side)",
     "degrees", -3600, 3600, false, "turn",
     "degrees about the up axis, counter-clockwise seen from above (default: to show the broad side)", 3},
    {"faces", OptionKind::whole, &ImportOptions::faces, "N",
     "simplify the model to about N faces, 4 or more (default: at most 4000); 0 keeps every face",
     "0 (every face) or a whole number", static_cast<double>(fewest_faces), 10000000, true, "faces",
     "simplify to about N faces, 4 or more; 0 keeps every face (default: at most 4000)", 5},
    {"keep-travel", OptionKind::flag, &ImportOptions::keep_travel, "",
     "keep the root's travel instead of playing on the spot", "", 0, 0, false, "keep travel",
     "keep the root's travel instead of playing on the spot", 6},
};

// A number from the reader's argument: any finite number.
std::optional<double> number_value(const std::string& text) { return finite_number(text, true); }

// A value read by the row's kind, in the type of the row's field.
using KindValue = std::variant<std::string, TimeSpan, double, SignedAxis, bool>;

// The row's kind settles which alternative of KindValue comes back, and PutValue later asks for
// the one that matches the field's type. A new row must pair the two rightly, or std::get throws.
// None means the text does not suit the row.
std::optional<KindValue> read_kind(const ImportOptionRow& row, const std::string& text) {
    switch (row.kind) {
    case OptionKind::text:
        return KindValue(text);
    // An empty path names no image, so it is refused; an empty text for a text row is kept as
    // given.
    case OptionKind::image:
        return text.empty() ? std::nullopt : std::optional(KindValue(text));
    case OptionKind::time_span:
        if (const auto span = parse_time_span(text)) {
            return KindValue(*span);
        }
        return std::nullopt;
    case OptionKind::whole: {
        // Both limits are held as doubles in the row, so they are cast for the whole-number
        // reader.
        auto value = whole_number(text, static_cast<long>(row.lo), static_cast<long>(row.hi));
        // 0 may lie below lo and still have a meaning. For faces lo is 4, so "0" fails the first
        // reading and passes this one, while "3" fails both.
        if (!value && row.zero_too) {
            value = whole_number(text, 0, 0);
        }
        // Whole values travel as double, since height is stored as one and faces is cast back in
        // PutValue; the rows' limits reach 10000000 at most, which a double holds exactly.
        return value ? std::optional(KindValue(static_cast<double>(*value))) : std::nullopt;
    }
    case OptionKind::decimal:
        if (const auto value = decimal_number(text, row.lo, row.hi)) {
            return KindValue(*value);
        }
        return std::nullopt;
    case OptionKind::axis:
        if (const auto axis = parse_axis(text)) {
            return KindValue(*axis);
        }
        return std::nullopt;
    case OptionKind::flag:
        // Naming a flag is enough to set it: the text is not looked at, so this way in can turn a
        // flag on but not off.
        return KindValue(true);
    }
    return std::nullopt;
}

// Puts a value of the row's kind into its field.
struct PutValue {
    // std::visit picks the overload by the type of the row's member pointer. Both members are
    // references, so the visitor must not outlive the call it is made for.
    ImportOptions& options;
    const KindValue& value;

    void operator()(std::optional<std::string> ImportOptions::*field) const {
        options.*field = std::get<std::string>(value);
    }
    void operator()(std::optional<std::filesystem::path> ImportOptions::*field) const {
        options.*field = std::filesystem::path(std::get<std::string>(value));
    }
    void operator()(std::optional<TimeSpan> ImportOptions::*field) const {
        options.*field = std::get<TimeSpan>(value);
    }
    void operator()(std::optional<double> ImportOptions::*field) const {
        options.*field = std::get<double>(value);
    }
    void operator()(std::optional<SignedAxis> ImportOptions::*field) const {
        options.*field = std::get<SignedAxis>(value);
    }
    void operator()(std::optional<size_t> ImportOptions::*field) const {
        // The cast loses nothing, because read_kind lets through only 0 or a whole number within
        // the row's limits.
        options.*field = static_cast<size_t>(std::get<double>(value));
    }
    void operator()(bool ImportOptions::*field) const { options.*field = std::get<bool>(value); }
};

// The field's value as the reader's argument, none when it is not given.
struct ArgumentOf {
    // Each form written here must be one that the SetFromArgument overload for the same type can
    // read back.
    const ImportOptions& options;

    std::optional<std::string> operator()(std::optional<std::string> ImportOptions::*field) const {
        // An empty clip name that was given stays a given value, distinct from an unset one.
        return options.*field;
    }
    std::optional<std::string> operator()(std::optional<std::filesystem::path> ImportOptions::*field) const {
        const auto& path = options.*field;
        return path ? std::optional(path->string()) : std::nullopt;
    }
    std::optional<std::string> operator()(std::optional<TimeSpan> ImportOptions::*field) const {
        const auto& span = options.*field;
        // The colon is what parse_time_span splits on when the argument is read back.
        return span ? std::optional(number_text(span->start) + ":" + number_text(span->end)) : std::nullopt;
    }
    std::optional<std::string> operator()(std::optional<double> ImportOptions::*field) const {
        const auto& value = options.*field;
        return value ? std::optional(number_text(*value)) : std::nullopt;
    }
    std::optional<std::string> operator()(std::optional<SignedAxis> ImportOptions::*field) const {
        const auto& axis = options.*field;
        return axis ? std::optional(axis_name(*axis)) : std::nullopt;
    }
    std::optional<std::string> operator()(std::optional<size_t> ImportOptions::*field) const {
        const auto& count = options.*field;
        return count ? std::optional(std::to_string(*count)) : std::nullopt;
    }
    std::optional<std::string> operator()(bool ImportOptions::*field) const {
        // A flag that is off gives no argument at all, just like an optional field that is unset.
        return options.*field ? std::optional<std::string>("yes") : std::nullopt;
    }
};

// The field back from the reader's argument.
struct SetFromArgument {
    // False means the text was not in the form ArgumentOf writes. The field may have been changed
    // or cleared by then, so the options are of use only after true.
    ImportOptions& options;
    const std::string& text;

    bool operator()(std::optional<std::string> ImportOptions::*field) const {
        options.*field = text;
        return true;
    }
    bool operator()(std::optional<std::filesystem::path> ImportOptions::*field) const {
        options.*field = std::filesystem::path(text);
        return !text.empty();
    }
    bool operator()(std::optional<TimeSpan> ImportOptions::*field) const {
        // A text that cannot be read leaves the field unset, not at its former value.
        options.*field = parse_time_span(text);
        return (options.*field).has_value();
    }
    bool operator()(std::optional<double> ImportOptions::*field) const {
        // The overload sees the field and not its row, so lo and hi play no part here.
        options.*field = number_value(text);
        return (options.*field).has_value();
    }
    bool operator()(std::optional<SignedAxis> ImportOptions::*field) const {
        options.*field = parse_axis(text);
        return (options.*field).has_value();
    }
    bool operator()(std::optional<size_t> ImportOptions::*field) const {
        size_t count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        // from_chars stops at the first character that is no digit, so the end must be checked
        // too: "12x" reads 12 and is refused. An empty text, a minus sign or a number too large
        // for size_t gives an error.
        if (error != std::errc{} || end != text.data() + text.size()) {
            return false;
        }
        options.*field = count;
        return true;
    }
    bool operator()(bool ImportOptions::*field) const {
        // "yes" is the one word ArgumentOf writes for a flag; any other text clears the flag and
        // returns false.
        options.*field = text == "yes";
        return options.*field;
    }
};

// A number from the form as the text the kind's parser reads: whole ones
// without a point, others in full decimals (never an exponent).
std::string form_number_text(const ImportOptionRow& row, double number) {
    // The bound keeps the cast within long long. A form's 4000.0 becomes "4000", while 900.5 keeps
    // its fraction, so that the whole-number reader gets to judge it.
    if (row.kind == OptionKind::whole && std::floor(number) == number && std::abs(number) < 1e15) {
        return std::to_string(static_cast<long long>(number));
    }
    return row.kind == OptionKind::decimal ? decimal_text(number) : number_text(number);
}

// Whole and decimal rows share "number"; form_rows_json tells them apart by their step. A time
// span goes as "text" with a pattern beside it.
const char* form_kind(OptionKind kind) {
    switch (kind) {
    case OptionKind::whole:
    case OptionKind::decimal:
        return "number";
    case OptionKind::axis:
        return "choice";
    case OptionKind::flag:
        return "flag";
    case OptionKind::image:
        return "image";
    case OptionKind::text:
    case OptionKind::time_span:
        break;
    }
    return "text";
}

}  // namespace

// Splits at the first colon and takes a span that starts at 0 or later and has some length:
// "0.5:2" gives 0.5 to 2, while "2:2" and "3:1" give none.
std::optional<TimeSpan> parse_time_span(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    // With the colon last, as in "1:", substr starts at the text's very end, which is allowed and
    // gives an empty string.
    const auto start = number_value(text.substr(0, colon)), end = number_value(text.substr(colon + 1));
    if (!start || !end || *start < 0.0 || !(*end > *start)) {
        return std::nullopt;
    }
    return TimeSpan{*start, *end};
}

// The span views the static table, so it and pointers to its rows stay valid for the whole run.
std::span<const ImportOptionRow> import_option_rows() { return rows; }

// Names are matched whole and without the leading dashes; an unknown name gives null, which the
// caller must check.
const ImportOptionRow* import_option_row(const std::string& name) {
    for (const ImportOptionRow& row : rows) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// Completes "takes ..." in a fault. Height gives "whole scene units from 1 to 100000"; kinds
// without limits give the row's text alone, which is empty for text, image and flag rows.
std::string option_takes(const ImportOptionRow& row) {
    if (row.kind == OptionKind::whole || row.kind == OptionKind::decimal) {
        return std::string(row.takes) + " from " + decimal_text(row.lo) + " to " + decimal_text(row.hi);
    }
    return row.takes;
}

// None means success; a string means refusal and says what the option takes, with the options left
// untouched. That string can itself be empty, as for an image row, so test the optional and not
// its text.
std::optional<std::string> set_option_from_text(const ImportOptionRow& row, const std::string& text,
                                                ImportOptions& options) {
    const auto value = read_kind(row, text);
    if (!value) {
        return option_takes(row);
    }
    std::visit(PutValue{options, *value}, row.field);
    return std::nullopt;
}

// Looks at the options together, so it belongs after the last one is set. Skin and background may
// be given side by side; either of them beside picture is a conflict.
std::optional<Fault> options_conflict(const ImportOptions& options) {
    if (options.picture && (options.skin || options.background)) {
        return Fault{"--picture", "", "is the whole picture: give it, or --skin and --background, not both"};
    }
    return std::nullopt;
}

// Gives the text that set_from_reader_argument takes for the same row, or none when there is
// nothing to pass on.
std::optional<std::string> reader_argument(const ImportOptionRow& row, const ImportOptions& options) {
    return std::visit(ArgumentOf{options}, row.field);
}

bool set_from_reader_argument(const ImportOptionRow& row, const std::string& text, ImportOptions& options) {
    return std::visit(SetFromArgument{options, text}, row.field);
}

// Members are applied one by one, so after a fault those before it are already set and the options
// should not be used. Options the form does not name keep the values they came with.
std::optional<Fault> options_from_form(const std::string& json, bool (*image_given)(const std::string& name),
                                       ImportOptions& options) {
    // With exceptions turned off, broken JSON comes back as a discarded value, which is no object
    // and so ends in the same fault as an array or a bare number.
    const Json given = Json::parse(json, nullptr, false);
    if (!given.is_object()) {
        return Fault{"the import's options", "", "are not a JSON object"};
    }
    for (const auto& member : given.items()) {
        const std::string name = member.key();
        const Json& value = member.value();
        const ImportOptionRow* row = import_option_row(name);
        // Used for an unknown name and for text, image and flag rows, whose takes text is empty
        // and could not complete a "takes ..." message.
        const auto not_taken = [&] {
            return Fault{"--" + name, "", "is not an option the importer takes with " + value.dump()};
        };
        if (!row) {
            return not_taken();
        }
        // The form gives text for text, numbers for numbers and true for a
        // flag it holds; a value of another type is none of the row's.
        std::optional<std::string> text;
        switch (row->kind) {
        case OptionKind::text:
            if (!value.is_string()) {
                return not_taken();
            }
            text = value.get<std::string>();
            break;
        case OptionKind::image:
            // image_given is asked only once the value is known to be a string.
            if (!value.is_string() || !image_given(name)) {
                return not_taken();
            }
            text = value.get<std::string>();
            break;
        case OptionKind::flag:
            if (!value.is_boolean()) {
                return not_taken();
            }
            if (!value.get<bool>()) {
                // A false flag is skipped, not stored, so it does not clear a flag already on in
                // options.
                continue;
            }
            text = "";
            break;
        case OptionKind::time_span:
        case OptionKind::axis:
            // A value of the wrong type leaves text unset, and the step after the switch turns
            // that into a fault saying what the option takes.
            if (value.is_string()) {
                text = value.get<std::string>();
            }
            break;
        case OptionKind::whole:
        case OptionKind::decimal:
            if (value.is_number()) {
                text = form_number_text(*row, value.get<double>());
            }
            break;
        }
        const auto takes =
            text ? set_option_from_text(*row, *text, options) : std::optional(option_takes(*row));
        // A value here is a refusal. For "faces": 2 the fault reads "takes 0 (every face) or a
        // whole number from 4 to 10000000, not 2".
        if (takes) {
            return Fault{"--" + name, "", "takes " + *takes + ", not " + value.dump()};
        }
    }
    // Checked after the loop, since the verdict must not depend on the order of the members.
    return options_conflict(options);
}

std::string form_rows_json() {
    std::vector<const ImportOptionRow*> in_form;
    for (const ImportOptionRow& row : rows) {
        // An empty label keeps a row out of the form, though options_from_form still knows its
        // name.
        if (*row.label != '\0') {
            in_form.push_back(&row);
        }
    }
    // The table keeps the help's order, so pointers are sorted instead: height, place 2, comes
    // before turn, 3, and up, 4, though up precedes turn in the table. Rows of equal place would
    // keep the table's order.
    std::stable_sort(in_form.begin(), in_form.end(), [](const ImportOptionRow* a, const ImportOptionRow* b) {
        return a->form_place < b->form_place;
    });
    Json form = Json::array();
    for (const ImportOptionRow* row : in_form) {
        Json entry{{"flag", row->name}, {"label", row->label}, {"kind", form_kind(row->kind)}};
        switch (row->kind) {
        case OptionKind::time_span:
            // Checks the shape alone: "2:1" fits the pattern, and parse_time_span is what refuses
            // it.
            entry["pattern"] = "[0-9.]+:[0-9.]+";
            break;
        case OptionKind::whole:
            // One minimum cannot express "0, or 4 and up", so faces gets 0 here, and 1 to 3 are
            // refused when the form is read.
            entry["min"] = row->zero_too ? 0 : static_cast<long>(row->lo);
            entry["max"] = static_cast<long>(row->hi);
            entry["step"] = 1;
            break;
        case OptionKind::decimal:
            // Parsing the decimal text keeps the number as that text writes it; a double stored
            // directly would be dumped with a fraction, as -3600.0.
            entry["min"] = Json::parse(decimal_text(row->lo));
            entry["max"] = Json::parse(decimal_text(row->hi));
            entry["step"] = "any";
            break;
        case OptionKind::axis:
            // The empty choice is for leaving the axis unset. parse_axis refuses an empty text, so
            // the form's sender must then omit the member.
            entry["choices"] = {"", "+x", "-x", "+y", "-y", "+z", "-z"};
            break;
        case OptionKind::text:
        case OptionKind::image:
        case OptionKind::flag:
            break;
        }
        entry["hint"] = row->hint;
        form.push_back(std::move(entry));
    }
    return form.dump();
}

}  // namespace mode13::import
