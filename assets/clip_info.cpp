/*
 * Turns a clip's rate, name and time span into the data of one mesh-file chunk and finds that
 * chunk again in a file's bytes. Writing yields the data alone, without the chunk's id and length.
 * Reading steps from chunk header to chunk header and hands the record's data to a parser that
 * gives either a clip or a warning. A file without the record gives neither.
 */
#include "assets/clip_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/byte_cursor.h"
#include "assets/chunks_3ds.h"

namespace mode13 {

namespace {

// A 16-bit id and a 32-bit length. The length counts these six bytes too, so a chunk of length 33
// carries 27 bytes of data.
constexpr size_t chunk_header_size = 6;
constexpr size_t clip_numbers_size = 24;  // rate, start, end: three 64-bit floats

void put_f64(std::vector<uint8_t>& bytes, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

double f64_at(const uint8_t* p) {
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    const uint64_t bits = u32le_at(p) | (static_cast<uint64_t>(u32le_at(p + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The record's data (after its header), or why it is passed over.
ClipRecord parse_record(std::span<const uint8_t> data, size_t offset) {
    ClipRecord record;
    record.offset = offset;
    const auto passed_over = [&](const std::string& why) {
        record.warning = "clip record " + why + "; it is passed over";
        return record;
    };
    // The smallest record is 25 bytes: the three numbers and the zero byte of an empty name. Past
    // this check the fixed reads below stay within the data.
    if (data.size() < clip_numbers_size + 1) {
        return passed_over("is " + std::to_string(data.size()) +
                           " bytes long, too short for its rate, span and name");
    }
    const double rate = f64_at(data.data());
    const double start = f64_at(data.data() + 8);
    const double end = f64_at(data.data() + 16);
    if (!std::isfinite(rate) || !(rate >= clip_rate_lowest && rate <= clip_rate_highest)) {
        return passed_over("gives a rate of " + number_text(rate) + " frames a second, outside 0.01 to 1000");
    }
    // Equal start and end pass, as a span of no length.
    if (!std::isfinite(start) || !std::isfinite(end) || !(start <= end)) {
        return passed_over("gives a span from " + number_text(start) + " s to " + number_text(end) +
                           " s, which is not one");
    }
    const auto name = data.subspan(clip_numbers_size);
    const auto* zero = static_cast<const uint8_t*>(std::memchr(name.data(), 0, name.size()));
    if (!zero) {
        return passed_over("has a name without its zero byte");
    }
    // The name ends at the first zero byte; data after it is ignored.
    const auto length = static_cast<size_t>(zero - name.data());
    if (length > clip_name_limit) {
        return passed_over("has a name longer than " + std::to_string(clip_name_limit) + " characters");
    }
    record.clip = ClipInfo{rate, std::string(reinterpret_cast<const char*>(name.data()), length), start, end};
    return record;
}

}  // namespace

std::vector<uint8_t> clip_chunk_data(const ClipInfo& clip) {
    std::vector<uint8_t> bytes;
    put_f64(bytes, clip.rate);
    put_f64(bytes, clip.start_seconds);
    put_f64(bytes, clip.end_seconds);
    // The cut counts bytes, not characters, so the reader's length check accepts what is written
    // here.
    const std::string name = clip.name.substr(0, clip_name_limit);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    return bytes;
}

std::string clip_text(const ClipInfo& clip) {
    char text[96];
    std::snprintf(text, sizeof text, ": %.6g frames a second, %.6g s to %.6g s of the clip", clip.rate,
                  clip.start_seconds, clip.end_seconds);
    return "'" + clip.name + "'" + text;
}

ClipRecord read_clip_record(std::span<const uint8_t> mesh_bytes) {
    // The same flat walk as the mesh reader's, entering only the main
    // chunk, in which the writer puts the record; the first record met is
    // the one taken.
    ByteCursor in{mesh_bytes};
    for (;;) {
        const size_t offset = in.position;
        uint16_t id = 0;
        uint32_t length = 0;
        if (!in.read_u16le(id) || !in.read_u32le(length)) {
            return {};
        }
        // Only the header has been taken, so the next pass reads the first chunk inside the main
        // one.
        if (id == chunk_main) {
            continue;
        }
        if (length < chunk_header_size) {
            // A walk that cannot go on; the mesh reader says why.
            return {};
        }
        const uint64_t data_size = length - chunk_header_size;
        if (id == chunk_clip) {
            if (data_size > in.left()) {
                ClipRecord record;
                record.offset = offset;
                record.warning = "clip record runs past the end of the file; it is passed over";
                return record;
            }
            return parse_record(in.rest().first(static_cast<size_t>(data_size)), offset);
        }
        // A length that reaches past the end moves to the end, where the next header read fails
        // and the walk finishes without a warning.
        in.skip(data_size);
    }
}

// Drops the warning, so a malformed record and a missing one look alike to the caller.
std::optional<ClipInfo> read_clip_info(std::span<const uint8_t> mesh_bytes) {
    return read_clip_record(mesh_bytes).clip;
}

}  // namespace mode13
