#include "import/worker_protocol.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace mode13::import {

namespace {

// ---------------------------------------------------------------------------
// Arguments: one row per option, so that a new option is one more row.

struct ArgumentField {
    const char* name;
    // The option's value as text; none when it is not given.
    std::optional<std::string> (*get)(const ImportOptions&);
    // Takes the value back; false for a value the option cannot have.
    bool (*set)(ImportOptions&, const std::string&);
};

std::string number_text(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);  // the shortest that reads back exactly
    return std::string(text, result.ptr);
}

std::optional<double> number_value(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

const ArgumentField argument_fields[] = {
    {"--model", [](const ImportOptions& o) -> std::optional<std::string> { return o.model.string(); },
     [](ImportOptions& o, const std::string& v) {
         o.model = v;
         return !v.empty();
     }},
    {"--animation", [](const ImportOptions& o) { return o.animation; },
     [](ImportOptions& o, const std::string& v) {
         o.animation = v;
         return true;
     }},
    {"--picture",
     [](const ImportOptions& o) {
         return o.picture ? std::optional<std::string>(o.picture->string()) : std::nullopt;
     },
     [](ImportOptions& o, const std::string& v) {
         o.picture = std::filesystem::path(v);
         return !v.empty();
     }},
    {"--height",
     [](const ImportOptions& o) { return o.height ? std::optional(number_text(*o.height)) : std::nullopt; },
     [](ImportOptions& o, const std::string& v) {
         o.height = number_value(v);
         return o.height.has_value();
     }},
    {"--time",
     [](const ImportOptions& o) {
         return o.time ? std::optional(number_text(o.time->start) + ":" + number_text(o.time->end)) : std::nullopt;
     },
     [](ImportOptions& o, const std::string& v) {
         o.time = parse_time_span(v);
         return o.time.has_value();
     }},
    {"--skin",
     [](const ImportOptions& o) {
         return o.skin ? std::optional<std::string>(o.skin->string()) : std::nullopt;
     },
     [](ImportOptions& o, const std::string& v) {
         o.skin = std::filesystem::path(v);
         return !v.empty();
     }},
    {"--background",
     [](const ImportOptions& o) {
         return o.background ? std::optional<std::string>(o.background->string()) : std::nullopt;
     },
     [](ImportOptions& o, const std::string& v) {
         o.background = std::filesystem::path(v);
         return !v.empty();
     }},
    {"--up", [](const ImportOptions& o) { return o.up ? std::optional(axis_name(*o.up)) : std::nullopt; },
     [](ImportOptions& o, const std::string& v) {
         o.up = parse_axis(v);
         return o.up.has_value();
     }},
    {"--turn",
     [](const ImportOptions& o) { return o.turn ? std::optional(number_text(*o.turn)) : std::nullopt; },
     [](ImportOptions& o, const std::string& v) {
         o.turn = number_value(v);
         return o.turn.has_value();
     }},
    {"--faces",
     [](const ImportOptions& o) { return o.faces ? std::optional(std::to_string(*o.faces)) : std::nullopt; },
     [](ImportOptions& o, const std::string& v) {
         size_t faces = 0;
         const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), faces);
         if (error != std::errc{} || end != v.data() + v.size()) {
             return false;
         }
         o.faces = faces;
         return true;
     }},
    {"--list",
     [](const ImportOptions& o) { return o.list ? std::optional<std::string>("yes") : std::nullopt; },
     [](ImportOptions& o, const std::string& v) {
         o.list = v == "yes";
         return o.list;
     }},
    {"--keep-travel",
     [](const ImportOptions& o) { return o.keep_travel ? std::optional<std::string>("yes") : std::nullopt; },
     [](ImportOptions& o, const std::string& v) {
         o.keep_travel = v == "yes";
         return o.keep_travel;
     }},
};

// ---------------------------------------------------------------------------
// The reply: little-endian numbers, sizes before their bytes.

constexpr char reply_magic[8] = {'M', '1', '3', 'R', 'E', 'P', 'L', '1'};
constexpr uint8_t reply_character = 0, reply_fault = 1;

// A line as it may travel: within its bound, no control characters.
std::string fit_line(const std::string& text) {
    size_t size = text.size();
    if (size > largest_reply_line) {
        size = largest_reply_line;
        while (size > 0 && (static_cast<uint8_t>(text[size]) & 0xC0) == 0x80) {
            --size;  // not inside a UTF-8 character
        }
    }
    std::string line = text.substr(0, size);
    for (char& c : line) {
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return line;
}

struct ReplyWriter {
    std::vector<uint8_t> bytes;

    void number(uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    void block(const void* data, size_t size) {
        number(size, 4);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void line(const std::string& text) {
        const std::string fitted = fit_line(text);
        block(fitted.data(), fitted.size());
    }
};

// Reads through the reply; the first fault stops every later read, which
// then gives zeros and empty blocks.
struct ReplyReader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    std::optional<std::string> error;

    bool fail(const std::string& what) {
        if (!error) {
            error = what + " at byte " + std::to_string(at);
        }
        return false;
    }
    bool have(size_t size, const char* what) {
        return !error && (size <= bytes.size() - at || fail(std::string("cut short in ") + what));
    }
    uint64_t number(int size, const char* what) {
        uint64_t value = 0;
        if (have(static_cast<size_t>(size), what)) {
            for (int i = 0; i < size; ++i) {
                value |= uint64_t{bytes[at + static_cast<size_t>(i)]} << (8 * i);
            }
            at += static_cast<size_t>(size);
        }
        return value;
    }
    std::span<const uint8_t> block(size_t bound, const char* what) {
        const uint64_t size = number(4, what);
        if (size > bound) {
            fail(std::string(what) + " of " + std::to_string(size) + " bytes, above " + std::to_string(bound));
            return {};
        }
        if (!have(size, what)) {
            return {};
        }
        const auto taken = bytes.subspan(at, size);
        at += size;
        return taken;
    }
    std::vector<uint8_t> file(const char* what) {
        const auto taken = block(largest_reply_file, what);
        return {taken.begin(), taken.end()};
    }
    std::string line(const char* what) {
        const auto taken = block(largest_reply_line, what);
        std::string text(taken.begin(), taken.end());
        for (const char c : text) {
            if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
                fail(std::string("a control character in ") + what);
                return {};
            }
        }
        return text;
    }
};

}  // namespace

std::optional<TimeSpan> parse_time_span(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const auto start = number_value(text.substr(0, colon)), end = number_value(text.substr(colon + 1));
    if (!start || !end || *start < 0.0 || !(*end > *start)) {
        return std::nullopt;
    }
    return TimeSpan{*start, *end};
}

std::vector<std::string> worker_arguments(const ImportOptions& options) {
    std::vector<std::string> args;
    for (const ArgumentField& field : argument_fields) {
        if (const auto value = field.get(options)) {
            args.push_back(field.name);
            args.push_back(*value);
        }
    }
    return args;
}

std::optional<std::string> parse_worker_arguments(std::span<const std::string> args, ImportOptions& options) {
    options = ImportOptions{};
    std::vector<bool> seen(std::size(argument_fields), false);
    for (size_t i = 0; i < args.size(); i += 2) {
        size_t f = 0;
        while (f < std::size(argument_fields) && args[i] != argument_fields[f].name) {
            ++f;
        }
        if (f == std::size(argument_fields)) {
            return "unknown argument '" + args[i] + "'";
        }
        if (seen[f]) {
            return args[i] + " given twice";
        }
        seen[f] = true;
        if (i + 1 == args.size()) {
            return args[i] + " without its value";
        }
        if (!argument_fields[f].set(options, args[i + 1])) {
            return args[i] + " cannot be '" + args[i + 1] + "'";
        }
    }
    if (!seen[0]) {
        return std::string("no ") + argument_fields[0].name;
    }
    return std::nullopt;
}

std::vector<uint8_t> encode_reply(const WorkerReply& reply) {
    ReplyWriter out;
    out.bytes.assign(reply_magic, reply_magic + sizeof reply_magic);
    if (reply.fault) {
        out.number(reply_fault, 1);
        out.line(reply.fault->file);
        out.line(reply.fault->place);
        out.line(reply.fault->fault);
        return std::move(out.bytes);
    }
    const ImportedCharacter& c = reply.character;
    out.number(reply_character, 1);
    out.block(c.mesh.data(), c.mesh.size());
    out.block(c.script.data(), c.script.size());
    out.block(c.picture.data(), c.picture.size());
    const size_t notes = std::min(c.notes.size(), most_reply_notes);
    out.number(notes, 4);
    for (size_t i = 0; i < notes; ++i) {
        out.line(c.notes[i]);
    }
    out.number(c.model_clips, 8);
    // A listing above its bound ends in a line that counts what is left out.
    const bool cut = c.listing.size() > most_listing_lines;
    const size_t listing = cut ? most_listing_lines - 1 : c.listing.size();
    out.number(listing + (cut ? 1 : 0), 4);
    for (size_t i = 0; i < listing; ++i) {
        out.line(c.listing[i]);
    }
    if (cut) {
        out.line("(and " + std::to_string(c.listing.size() - listing) + " more lines)");
    }
    for (const size_t count : {c.objects, c.faces, c.model_triangles, c.dropped_faces}) {
        out.number(count, 8);
    }
    uint64_t tallest = 0;
    std::memcpy(&tallest, &c.tallest, sizeof tallest);
    out.number(tallest, 8);
    out.number(static_cast<uint32_t>(c.clip), 4);
    out.line(c.clip_name);
    out.number(c.forward_and_back ? 1 : 0, 1);
    uint64_t rate = 0;
    std::memcpy(&rate, &c.rate, sizeof rate);
    out.number(rate, 8);
    out.line(c.rate_line);
    return std::move(out.bytes);
}

std::optional<std::string> decode_reply(std::span<const uint8_t> bytes, WorkerReply& reply) {
    reply = WorkerReply{};
    ReplyReader in{bytes, 0, std::nullopt};
    if (bytes.size() > largest_reply) {
        return "larger than " + std::to_string(largest_reply) + " bytes";
    }
    if (!in.have(sizeof reply_magic, "its mark") ||
        std::memcmp(bytes.data(), reply_magic, sizeof reply_magic) != 0) {
        return in.error.value_or("no reply mark at its start");
    }
    in.at = sizeof reply_magic;
    WorkerReply taken;
    const uint64_t kind = in.number(1, "its kind");
    if (kind == reply_fault) {
        Fault fault;
        fault.file = in.line("the fault's file");
        fault.place = in.line("the fault's place");
        fault.fault = in.line("the fault");
        if (!in.error && fault.fault.empty()) {
            in.fail("an empty fault");
        }
        taken.fault = std::move(fault);
    } else if (kind == reply_character) {
        ImportedCharacter& c = taken.character;
        c.mesh = in.file("the mesh file");
        const auto script = in.file("the script file");
        c.script.assign(script.begin(), script.end());
        c.picture = in.file("the picture file");
        const uint64_t notes = in.number(4, "the count of notes");
        if (notes > most_reply_notes) {
            in.fail(std::to_string(notes) + " notes, above " + std::to_string(most_reply_notes));
        }
        for (uint64_t i = 0; i < notes && !in.error; ++i) {
            c.notes.push_back(in.line("a note"));
        }
        c.model_clips = static_cast<size_t>(in.number(8, "the count of clips"));
        const uint64_t listing = in.number(4, "the count of listed lines");
        if (listing > most_listing_lines) {
            in.fail(std::to_string(listing) + " listed lines, above " + std::to_string(most_listing_lines));
        }
        for (uint64_t i = 0; i < listing && !in.error; ++i) {
            c.listing.push_back(in.line("a listed line"));
        }
        for (size_t* count : {&c.objects, &c.faces, &c.model_triangles, &c.dropped_faces}) {
            *count = static_cast<size_t>(in.number(8, "the counts"));
        }
        const uint64_t tallest = in.number(8, "the height");
        std::memcpy(&c.tallest, &tallest, sizeof tallest);
        if (!in.error && !std::isfinite(c.tallest)) {
            in.fail("a height that is no number");
        }
        c.clip = static_cast<int32_t>(static_cast<uint32_t>(in.number(4, "the clip")));
        if (!in.error && c.clip < -1) {
            in.fail("clip " + std::to_string(c.clip));
        }
        c.clip_name = in.line("the clip's name");
        const uint64_t forward_and_back = in.number(1, "the way the clip plays");
        if (!in.error && forward_and_back > 1) {
            in.fail("a way of playing of " + std::to_string(forward_and_back));
        }
        c.forward_and_back = forward_and_back == 1;
        const uint64_t rate = in.number(8, "the rate");
        std::memcpy(&c.rate, &rate, sizeof rate);
        if (!in.error && !(std::isfinite(c.rate) && c.rate >= 0.0)) {
            in.fail("a rate that is not a count of frames a second");
        }
        c.rate_line = in.line("the rate's line");
    } else if (!in.error) {
        in.at -= 1;
        in.fail("a reply of kind " + std::to_string(kind));
    }
    if (!in.error && in.at != bytes.size()) {
        in.fail(std::to_string(bytes.size() - in.at) + " bytes beyond its end");
    }
    if (in.error) {
        return in.error;
    }
    reply = std::move(taken);
    return std::nullopt;
}

}  // namespace mode13::import
