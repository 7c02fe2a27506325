// The clip record: a chunk of this program's own in the mesh file that
// carries the rate the character's frames 1 to 29 play at (frames a
// second), the name of the clip they were taken from and the span of that
// clip's time they cover. Readers of the format pass over a chunk they do
// not know, the viewer's among them, so files with and without the record
// draw the same frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mode13 {

struct ClipInfo {
    double rate;           // frames a second, clip_rate_lowest .. clip_rate_highest
    std::string name;      // the clip's name as the model gave it (may be empty)
    double start_seconds;  // the span of the clip's time that frames 1 to 29 cover
    double end_seconds;
};

// The rates a clip record may hold; others are passed over as malformed.
constexpr double clip_rate_lowest = 0.01;
constexpr double clip_rate_highest = 1000.0;
// The longest name the record holds, without its zero byte.
constexpr size_t clip_name_limit = 255;

// The chunk's data: rate, start and end as 64-bit IEEE 754 floats
// (little-endian), then the name and a zero byte. The writer keeps the
// name to clip_name_limit bytes.
std::vector<uint8_t> clip_chunk_data(const ClipInfo& clip);

// What a mesh file's bytes hold of the record: the clip when there is a
// sound one; otherwise warning says why one that is there was passed over
// (empty when there is none at all), and offset is where it begins.
struct ClipRecord {
    std::optional<ClipInfo> clip;
    std::string warning;
    size_t offset = 0;
};
ClipRecord read_clip_record(std::span<const uint8_t> mesh_bytes);

// "'walk': 14.5 frames a second, 0 s to 2 s of the clip", as check and
// dump show a record.
std::string clip_text(const ClipInfo& clip);

// The clip record of a mesh file's bytes, if it holds a sound one.
std::optional<ClipInfo> read_clip_info(std::span<const uint8_t> mesh_bytes);

}  // namespace mode13
