/*
 * Builds an animated PNG in memory from frames of palette indices. apng_start resets the writer,
 * apng_add_frame appends a control chunk and compressed data to writer.frames, and apng_finish
 * puts the header, frame count and palette in front of them. Frames must be added in playing
 * order, because each one after the first is stored as its difference from writer.previous. The
 * first error stays in the writer: later frames are then ignored and apng_finish returns it.
 */
#include "outputs/apng_writer.h"

#include <zlib.h>

#include <algorithm>

#include "outputs/image_writers.h"

namespace mode13 {

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Keeps the low 16 bits only, so a value must be below 65536.
void put_u16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

uint32_t get_u32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

// A chunk: its length, type, data and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], std::span<const uint8_t> data) {
    // The length counts the data alone, while the CRC covers type and data, so start is taken
    // after the length is written.
    put_u32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<uint32_t>(crc));
}

// The chunks of a PNG that libpng made, by type.
struct PngChunk {
    std::string type;
    // A view into the PNG's bytes, which must outlive the chunk.
    std::span<const uint8_t> data;
};

std::vector<PngChunk> png_chunks(std::span<const uint8_t> png) {
    std::vector<PngChunk> chunks;
    // Starts past the 8-byte signature. Length, type and CRC take 12 bytes beside the data, so a
    // 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = get_u32(png.data() + at);
        chunks.push_back({std::string(reinterpret_cast<const char*>(png.data() + at + 4), 4),
                          png.subspan(at + 8, std::min<size_t>(length, png.size() - at - 8))});
        at += 12 + size_t{length};
    }
    return chunks;
}

}  // namespace

void apng_start(ApngWriter& writer, const std::string& name, ImageShape shape, RateFraction rate) {
    writer = ApngWriter{};
    writer.name = name;
    writer.shape = shape;
    writer.rate = rate;
}

void apng_add_frame(ApngWriter& writer, std::span<const uint8_t> pixels,
                    std::span<const uint8_t, palette_size> dac) {
    if (writer.error) {
        return;
    }
    const int width = writer.shape.width();
    const int height = writer.shape.height();
    const bool first = writer.count == 0;
    if (!first && !std::equal(dac.begin(), dac.end(), writer.dac.begin())) {
        writer.error = Fault{writer.name, "",
                             "cannot be written: the palette changed during the run, and an APNG of palette "
                             "indices holds one palette"};
        return;
    }
    const std::vector<uint8_t> now(pixels.begin(), pixels.end());
    // The first frame must cover the whole canvas, since it is also the still image and nothing
    // lies beneath it.
    const Rectangle area =
        first ? Rectangle{0, 0, width, height} : changed_area(now, writer.previous, width, height);
    std::vector<uint8_t> part(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
    for (int row = 0; row < area.height; ++row) {
        // With a width of 320, an area at left 10 and top 5 starts at 5 * 320 + 10 = 1610.
        const auto from = now.begin() + static_cast<ptrdiff_t>(area.top + row) * width + area.left;
        std::copy(from, from + area.width, part.begin() + static_cast<ptrdiff_t>(row) * area.width);
    }
    // libpng compresses the rectangle as an image of its own, whose data
    // chunks become the frame's.
    std::vector<uint8_t> png;
    if (auto error = encode_indexed_png(writer.name, part, area.width, area.height, dac, std::nullopt, png)) {
        writer.error = error;
        return;
    }
    std::vector<uint8_t> control;
    // Control and fdAT chunks share one running number and IDAT carries none: with one data chunk
    // a frame, the first frame uses 0 and the second 1 and 2.
    put_u32(control, writer.sequence++);
    put_u32(control, static_cast<uint32_t>(area.width));
    put_u32(control, static_cast<uint32_t>(area.height));
    put_u32(control, static_cast<uint32_t>(area.left));
    put_u32(control, static_cast<uint32_t>(area.top));
    put_u16(control, writer.rate.den);  // the delay, den / num seconds
    put_u16(control, writer.rate.num);
    control.push_back(0);  // dispose: none, the next frame draws over this one
    control.push_back(0);  // blend: source, the rectangle replaces what was there
    put_chunk(writer.frames, "fcTL", control);
    for (const PngChunk& chunk : png_chunks(png)) {
        // The part's own header, palette and end chunk are dropped, as apng_finish writes one of
        // each for the file.
        if (chunk.type != "IDAT") {
            continue;
        }
        if (first) {
            put_chunk(writer.frames, "IDAT", chunk.data);
            continue;
        }
        std::vector<uint8_t> data;
        put_u32(data, writer.sequence++);
        data.insert(data.end(), chunk.data.begin(), chunk.data.end());
        put_chunk(writer.frames, "fdAT", data);
    }
    // Changed only after the frame's chunks are stored, so a frame that failed to encode never
    // becomes the base of a difference.
    writer.previous = now;
    std::copy(dac.begin(), dac.end(), writer.dac.begin());
    writer.count += 1;
}

std::optional<Fault> apng_finish(ApngWriter& writer, std::vector<uint8_t>& bytes) {
    if (writer.error) {
        return writer.error;
    }
    bytes.clear();
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    bytes.insert(bytes.end(), signature, signature + 8);
    std::vector<uint8_t> header;
    put_u32(header, static_cast<uint32_t>(writer.shape.width()));
    put_u32(header, static_cast<uint32_t>(writer.shape.height()));
    // Every frame's data is decoded under this header, so encode_indexed_png must produce the same
    // depth, colour type and interlacing.
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices, not interlaced
    put_chunk(bytes, "IHDR", header);
    std::vector<uint8_t> animation;
    // acTL must come before the image data but its count is known only now, so the frames are
    // gathered apart and appended below.
    put_u32(animation, static_cast<uint32_t>(writer.count));
    put_u32(animation, 0);  // plays for ever
    put_chunk(bytes, "acTL", animation);
    std::vector<uint8_t> palette(palette_size);
    // The dac holds 6-bit components and PLTE needs 8-bit ones: 32 becomes 128 + 2 = 130.
    std::transform(writer.dac.begin(), writer.dac.end(), palette.begin(), widen_component);
    put_chunk(bytes, "PLTE", palette);
    bytes.insert(bytes.end(), writer.frames.begin(), writer.frames.end());
    put_chunk(bytes, "IEND", {});
    return std::nullopt;
}

}  // namespace mode13
