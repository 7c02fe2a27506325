#include "assets/read_vue.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "assets/byte_cursor.h"

namespace mode13 {

namespace {

// Where each of the twelve numbers of a transform goes in the Matrix: the
// nine of the rotation, three at a time, are its columns.
constexpr int matrix_element_of_number[12] = {0, 3, 6, 1, 4, 7, 2, 5, 8, 9, 10, 11};

// The whitespace of the C locale, which is where a "%s" scan splits words.
bool is_c_space(uint8_t byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

// Bytes that can stand in a number the "%f" conversion reads: signs,
// digits, the decimal point, exponents, hexadecimal digits and prefix,
// "inf", "infinity" and "nan(chars)". A number ends at the first other byte.
bool may_be_in_number(uint8_t byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           byte == '.' || byte == '+' || byte == '-' || byte == '(' || byte == ')' || byte == '_';
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Moves i past a '+' or '-' at it, if there is one.
void skip_sign(std::string_view text, size_t& i) {
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
}

// Moves i past the digits from it on; gives how many there were.
size_t skip_digits(std::string_view text, size_t& i) {
    const size_t start = i;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
    }
    return i - start;
}

// An optional sign, digits with at most one decimal point among them (one
// digit at least), and an optional exponent: e or E, an optional sign and
// one digit at least; nothing else.
bool is_plain_decimal(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    skip_sign(text, i);
    size_t digits = skip_digits(text, i);
    if (i < n && text[i] == '.') {
        ++i;
        digits += skip_digits(text, i);
    }
    if (digits == 0) {
        return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        skip_sign(text, i);
        if (skip_digits(text, i) == 0) {
            return false;
        }
    }
    return i == n;
}
#endif

// The script's bytes through the readers' cursor, with the line of the
// current position.
struct ScriptCursor {
    ByteCursor in;
    int line = 1;

    bool at_end() const { return in.at_end(); }

    bool next(uint8_t& byte) {
        if (!in.read_u8(byte)) {
            return false;
        }
        if (byte == '\n') {
            ++line;
        }
        return true;
    }

    void skip_space() {
        const std::span<const uint8_t> rest = in.rest();
        size_t count = 0;
        while (count < rest.size() && is_c_space(rest[count])) {
            line += rest[count] == '\n' ? 1 : 0;
            ++count;
        }
        in.skip(count);
    }

    // The bytes from here up to the first that cannot be in a number.
    std::string_view number_run() const {
        const std::span<const uint8_t> rest = in.rest();
        size_t length = 0;
        while (length < rest.size() && may_be_in_number(rest[length])) {
            ++length;
        }
        return {reinterpret_cast<const char*>(rest.data()), length};
    }

    // Moves over bytes that hold no line break.
    void advance(size_t count) { in.skip(count); }
};

enum class WordRead { word, end, too_long };

// The next word, as a "%s" scan reads it: whitespace skipped, then every
// byte up to the next whitespace or the end of the file.
WordRead read_word(ScriptCursor& in, std::string& word, int& line) {
    in.skip_space();
    line = in.line;
    if (in.at_end()) {
        return WordRead::end;
    }
    // A word holds no whitespace, so no line break either.
    const std::span<const uint8_t> rest = in.in.rest();
    size_t length = 0;
    while (length < rest.size() && !is_c_space(rest[length])) {
        if (length == max_script_word) {
            return WordRead::too_long;
        }
        ++length;
    }
    word.assign(reinterpret_cast<const char*>(rest.data()), length);
    in.advance(length);
    return WordRead::word;
}

bool starts_with(const std::string& word, const char* prefix) {
    return word.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The C library's number conversions in the C locale for as long as this
// lives, whatever locale the program has set.
struct CNumberLocale {
    locale_t c_locale;
    locale_t previous;
    CNumberLocale() : c_locale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
        previous = c_locale ? uselocale(c_locale) : nullptr;
    }
    ~CNumberLocale() {
        if (c_locale) {
            uselocale(previous);
            freelocale(c_locale);
        }
    }
    CNumberLocale(const CNumberLocale&) = delete;
    CNumberLocale& operator=(const CNumberLocale&) = delete;
};

// One number as the C library's "%f" conversion of a formatted scan reads
// it from the stream: whitespace skipped, then as much as forms a number,
// converted to float in one correctly rounded step. False when no number
// stands there.
bool scan_number(ScriptCursor& in, float& value) {
    in.skip_space();
    const std::string_view run = in.number_run();
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    // A run that is a plain decimal number from end to end is what the scan
    // reads whole, and std::from_chars rounds it to float the same way, in
    // one correctly rounded step, without the scan's cost. Anything else
    // (hexadecimal, inf and nan, a broken exponent, a value out of range)
    // goes to the scan itself.
    if (is_plain_decimal(run)) {
        const char* first = run.data() + (run[0] == '+' ? 1 : 0);
        const char* last = run.data() + run.size();
        float converted = 0;
        const auto [end, error] = std::from_chars(first, last, converted);
        if (error == std::errc{} && end == last) {
            value = converted;
            in.advance(run.size());
            return true;
        }
    }
#endif
    // The conversion never reads past a byte that cannot be in a number, so
    // scanning a copy of the run up to that byte reads what the stream gives.
    const std::string copy(run);
    int consumed = 0;
    if (copy.empty() || std::sscanf(copy.c_str(), "%f%n", &value, &consumed) != 1) {
        return false;
    }
    in.advance(static_cast<size_t>(consumed));
    return true;
}

// A word that the "%f" conversion reads whole as a number.
bool is_number(const std::string& word) {
    float value = 0;
    int consumed = 0;
    return std::sscanf(word.c_str(), "%f%n", &value, &consumed) == 1 && static_cast<size_t>(consumed) == word.size();
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

std::optional<Fault> parse_vue_animation(std::span<const uint8_t> bytes, const std::string& file_label,
                                             MeshObject* head, int frame_limit, std::vector<Fault>* notes) {
    if (frame_limit < 0) {
        return std::nullopt;
    }
    const auto fault = [&](int line, std::string what) {
        return Fault{file_label, "line " + std::to_string(line), std::move(what)};
    };
    const auto note = [&](int line, std::string what) {
        if (notes) {
            notes->push_back(fault(line, std::move(what)));
        }
    };
    // For the notes: words that are passed over as expected (the number
    // after "frame", the version line's number, the numbers of a transform
    // that names no object), and whether the last word ended a transform.
    int quiet_words = 0;
    bool after_transform = false;
    bool first_word = true;

    const CNumberLocale c_numbers;
    ScriptCursor in{ByteCursor{bytes}};
    int64_t frame = -1;
    // Objects that received their frame array from a transform in frame 0.
    std::unordered_set<const MeshObject*> framed;
    std::string word;
    for (;;) {
        int word_line;
        const WordRead got = read_word(in, word, word_line);
        if (got == WordRead::end) {
            return std::nullopt;
        }
        if (got == WordRead::too_long) {
            return fault(word_line, "word longer than " + std::to_string(max_script_word) + " characters");
        }
        const bool was_first = first_word;
        const bool ended_transform = after_transform;
        first_word = false;
        after_transform = false;
        if (starts_with(word, "frame")) {
            ++frame;
            quiet_words = 1;
            continue;
        }
        if (!starts_with(word, "transform")) {
            if (was_first && word == "VERSION") {
                quiet_words = 1;
            } else if (quiet_words > 0) {
                --quiet_words;
            } else if (ended_transform && is_number(word)) {
                note(word_line, "a thirteenth number after a transform's twelve is passed over");
            } else {
                note(word_line, "'" + word + "' is neither frame nor transform and is passed over");
            }
            continue;
        }
        quiet_words = 0;

        // The limit is tested only here: a script with more frames gives
        // its first frame_limit frames.
        if (frame >= frame_limit) {
            return std::nullopt;
        }
        if (frame < 0) {
            return fault(word_line, "transform before the first frame");
        }

        // The name between the next two double quotes. A file that ends
        // while looking for either quote has lost the end of its last
        // transform, and is refused where that transform begins.
        uint8_t byte;
        do {
            if (!in.next(byte)) {
                return fault(word_line, "the file ends after 'transform' before the object's name in quotes");
            }
        } while (byte != '"');
        const int name_line = in.line;
        std::string name;
        for (;;) {
            if (!in.next(byte)) {
                return fault(name_line, "the object name that begins here has no closing quote before the end of "
                                        "the file");
            }
            if (byte == '"') {
                break;
            }
            if (name.size() == max_script_name) {
                return fault(name_line, "object name longer than " + std::to_string(max_script_name) +
                                            " characters");
            }
            name.push_back(static_cast<char>(byte));
        }

        // A name is compared as a C string: a zero byte ends it.
        const std::string_view lookup(name.c_str());
        MeshObject* object = find_mesh_object(head, lookup);
        if (!object) {
            note(word_line, "transform of " + quoted(lookup) + " names no object of the mesh file");
            quiet_words = 12;
            continue;  // the twelve numbers are then passed over as words
        }
        if (frame == 0) {
            // A fresh array each time: of two frame-0 transforms only the
            // later one's entry remains set.
            object->matrices.assign(static_cast<size_t>(frame_limit), Matrix{});
            object->matrix_written.assign(static_cast<size_t>(frame_limit), 0);
            framed.insert(object);
        } else if (!framed.contains(object)) {
            return fault(word_line, "object " + quoted(lookup) + " has its first transform in frame " +
                                        std::to_string(frame) + ", not in frame 0");
        }

        float numbers[12];
        for (int i = 0; i < 12; ++i) {
            if (!scan_number(in, numbers[i])) {
                return fault(in.line, in.at_end() ? "the file ends inside the transform of " + quoted(lookup)
                                                  : "number " + std::to_string(i + 1) +
                                                        " of the transform of " + quoted(lookup) +
                                                        " does not scan");
            }
            if (!std::isfinite(numbers[i])) {
                note(in.line, "number " + std::to_string(i + 1) + " of the transform of " + quoted(lookup) +
                                  " is not a finite number");
            }
        }
        after_transform = true;
        const size_t entry = static_cast<size_t>(frame);
        Matrix& matrix = object->matrices[entry];
        for (int i = 0; i < 12; ++i) {
            matrix.m[matrix_element_of_number[i]] = numbers[i];
        }
        object->matrix_written[entry] = 1;
    }
}

std::optional<Fault> read_vue_animation(const std::filesystem::path& path, MeshObject* head,
                                            int frame_limit) {
    std::vector<uint8_t> bytes;
    if (auto error = read_file_bytes(path, bytes)) {
        return error;  // the scene is left as it was
    }
    return parse_vue_animation(bytes, path.string(), head, frame_limit);
}

std::optional<Fault> check_frames_filled(const MeshObject* head, int last_frame,
                                             const std::string& script_label) {
    for (const MeshObject* object = head; object; object = object->next.get()) {
        if (object->faces.empty()) {
            continue;
        }
        for (int frame = 1; frame <= last_frame; ++frame) {
            const size_t entry = static_cast<size_t>(frame);
            if (entry >= object->matrices.size() || entry >= object->matrix_written.size() ||
                !object->matrix_written[entry]) {
                return Fault{script_label, "",
                                 "object " + quoted(object->name) + " has no transform in frame " +
                                     std::to_string(frame) + "; every object with faces needs one in each of frames 1 to " +
                                     std::to_string(last_frame)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace mode13
