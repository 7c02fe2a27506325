/*
 * Turns import options into command-line arguments and back, and a worker's reply into bytes and
 * back. worker_arguments and parse_worker_arguments are one pair, encode_reply and decode_reply
 * the other, and the two sides of a pair must change together. A reply is a mark, a kind byte,
 * then either a fault's three lines or a character's fields in a fixed order with no tags between
 * them. The writer trims and cleans text to the bounds that the reader enforces, and the reader
 * refuses whatever breaks them, leaving the caller an empty reply and a message.
 */
#include "import/worker_protocol.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace mode13::import {

namespace {

// ---------------------------------------------------------------------------
// Arguments: the model, then a pair for each row of the options' table
// that is given.

constexpr const char* model_argument = "--model";

// ---------------------------------------------------------------------------
// The reply: little-endian numbers, sizes before their bytes.

constexpr char reply_magic[8] = {'M', '1', '3', 'R', 'E', 'P', 'L', '1'};
// The byte straight after the mark, which decides how the rest is read.
constexpr uint8_t reply_character = 0, reply_fault = 1;

// The bytes of the control character at text[at] (C0, DEL, or a C1 one,
// U+0080 to U+009F, in UTF-8); 0 for none.
size_t control_at(std::string_view text, size_t at) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
        return 1;
    }
    // Both bytes are needed to tell: C2 85 is a control character, C2 A0 is not. A C2 that ends
    // the text counts as none, and the length test keeps the look-ahead inside it.
    const bool c1 = byte == 0xC2 && at + 1 < text.size() && static_cast<uint8_t>(text[at + 1]) >= 0x80 &&
                    static_cast<uint8_t>(text[at + 1]) <= 0x9F;
    return c1 ? 2 : 0;
}

// A line as it may travel: within its bound, no control characters.
std::string fit_line(const std::string& text) {
    size_t size = text.size();
    if (size > largest_reply_line) {
        // text[size] is the first byte left out. If it continues a character, the cut moves back
        // to that character's lead byte, so a three-byte character starting one byte before the
        // bound is dropped whole.
        size = largest_reply_line;
        while (size > 0 && (static_cast<uint8_t>(text[size]) & 0xC0) == 0x80) {
            --size;  // not inside a UTF-8 character
        }
    }
    const std::string_view kept(text.data(), size);
    std::string line;
    line.reserve(size);
    for (size_t i = 0; i < size;) {
        const size_t control = control_at(kept, i);
        // A two-byte control also becomes a single '?', so the line can shrink here but never grow
        // past its bound.
        line.push_back(control ? '?' : kept[i]);
        i += control ? control : 1;
    }
    return line;
}

struct ReplyWriter {
    std::vector<uint8_t> bytes;

    // Lowest byte first: number(0x0102, 4) appends 02 01 00 00. Bits above the given size are
    // dropped, so the value has to fit.
    void number(uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    // The length travels in four bytes, so a block must be shorter than 4 GiB; the worker turns
    // files above largest_reply_file into a fault before it encodes.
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

    // Keeps the first fault only, since later ones would merely follow from it. Returning false
    // lets have() end its condition with it.
    bool fail(const std::string& what) {
        if (!error) {
            error = what + " at byte " + std::to_string(at);
        }
        return false;
    }
    // Compares with what is left instead of adding size to at, so a huge size cannot wrap round.
    // This needs at to stay within bytes, which holds because the reads advance it only after this
    // check.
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
    // The bound is tested before the bytes left, so an oversized block is reported as such even in
    // a short reply. After a failed read of the length, size is 0 and have() gives the empty
    // result.
    std::span<const uint8_t> block(size_t bound, const char* what) {
        const uint64_t size = number(4, what);
        if (size > bound) {
            fail(std::string(what) + " of " + std::to_string(size) + " bytes, above " + std::to_string(bound));
            return {};
        }
        if (!have(size, what)) {
            return {};
        }
        // A view into the reply's own bytes; file() and line() copy out of it.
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
        for (size_t i = 0; i < text.size(); ++i) {
            if (control_at(text, i)) {
                fail(std::string("a control character in ") + what);
                return {};
            }
        }
        return text;
    }
};

}  // namespace

std::vector<std::string> worker_arguments(const ImportOptions& options) {
    std::vector<std::string> args{model_argument, options.model.string()};
    for (const ImportOptionRow& row : import_option_rows()) {
        // A row without a value is left out, and the parser then leaves that option at its
        // default.
        if (const auto value = reader_argument(row, options)) {
            args.push_back(std::string("--") + row.name);
            args.push_back(*value);
        }
    }
    return args;
}

// Gives a message on the first bad argument, and nothing on success. After a message, options may
// be partly filled.
std::optional<std::string> parse_worker_arguments(std::span<const std::string> args, ImportOptions& options) {
    options = ImportOptions{};
    const auto rows = import_option_rows();
    // Which were given: the model first, then the rows.
    std::vector<bool> seen(1 + rows.size(), false);
    // Names stand at even places and values at odd ones, so a value that itself starts with "--"
    // is still read as a value.
    for (size_t i = 0; i < args.size(); i += 2) {
        const ImportOptionRow* row =
            args[i].starts_with("--") ? import_option_row(args[i].substr(2)) : nullptr;
        if (!row && args[i] != model_argument) {
            return "unknown argument '" + args[i] + "'";
        }
        // The row's position in the table, moved up by one because slot 0 is the model's: the
        // third row gets 3. The pointer must therefore point into the same table as rows.
        const size_t f = row ? 1 + static_cast<size_t>(row - rows.data()) : 0;
        if (seen[f]) {
            return args[i] + " given twice";
        }
        seen[f] = true;
        // Has to come before args[i + 1] is read; it catches an odd count of arguments.
        if (i + 1 == args.size()) {
            return args[i] + " without its value";
        }
        const std::string& value = args[i + 1];
        const bool taken = row ? set_from_reader_argument(*row, value, options) : !value.empty();
        if (!row) {
            options.model = value;
        }
        if (!taken) {
            return args[i] + " cannot be '" + value + "'";
        }
    }
    if (!seen[0]) {
        return std::string("no ") + model_argument;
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
        // A member is not moved out by a plain return, so without std::move the whole reply would
        // be copied.
        return std::move(out.bytes);
    }
    const ImportedCharacter& c = reply.character;
    out.number(reply_character, 1);
    out.block(c.mesh.data(), c.mesh.size());
    out.block(c.script.data(), c.script.size());
    out.block(c.picture.data(), c.picture.size());
    // Notes past the bound are dropped without a word, because the reader refuses a larger count.
    const size_t notes = std::min(c.notes.size(), most_reply_notes);
    out.number(notes, 4);
    for (size_t i = 0; i < notes; ++i) {
        out.line(c.notes[i]);
    }
    out.number(c.model_clips, 8);
    // A listing above its bound ends in a line that counts what is left out.
    const bool cut = c.listing.size() > most_listing_lines;
    // The closing line takes one of the allowed places. With a bound of 100 and 150 lines, 99 are
    // sent, then "(and 51 more lines)", and the count written is 100.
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
    // The bits of the floating-point number travel as an integer, so the value arrives exactly;
    // decode_reply copies them back the same way.
    uint64_t tallest = 0;
    std::memcpy(&tallest, &c.tallest, sizeof tallest);
    out.number(tallest, 8);
    // A clip of -1 travels as four FF bytes and becomes -1 again through int32_t in decode_reply.
    out.number(static_cast<uint32_t>(c.clip), 4);
    out.line(c.clip_name);
    out.number(c.forward_and_back ? 1 : 0, 1);
    uint64_t rate = 0;
    std::memcpy(&rate, &c.rate, sizeof rate);
    out.number(rate, 8);
    out.line(c.rate_line);
    return std::move(out.bytes);
}

// Fills a local reply and hands it over only at the very end, so on a message the caller's reply
// is empty, never half read.
std::optional<std::string> decode_reply(std::span<const uint8_t> bytes, WorkerReply& reply) {
    reply = WorkerReply{};
    ReplyReader in{bytes, 0, std::nullopt};
    if (bytes.size() > largest_reply) {
        return "larger than " + std::to_string(largest_reply) + " bytes";
    }
    // have() goes first so that memcmp never reads past a reply shorter than the mark.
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
        // Stops at the first fault, so neither a count above the bound nor a truncated reply keeps
        // the loop running on empty lines.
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
        // -1 is the one negative value accepted.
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
        // Written as a negated range so that a NaN, which fails every comparison, is refused too.
        // A rate of exactly 0 is let through.
        if (!in.error && !(c.rate == 0.0 || (c.rate >= lowest_rate && c.rate <= highest_rate))) {
            in.fail("a rate that is not a count of frames a second");
        }
        c.rate_line = in.line("the rate's line");
    } else if (!in.error) {
        // The kind byte has already been taken; stepping back makes the message name its own
        // position, byte 8, not the one after.
        in.at -= 1;
        in.fail("a reply of kind " + std::to_string(kind));
    }
    // Leftover bytes mean that the two sides disagree on the layout, so they are a fault even when
    // each field read well.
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
