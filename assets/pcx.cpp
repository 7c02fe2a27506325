#include "assets/pcx.h"

#include "assets/byte_cursor.h"

namespace mode13 {

namespace {

constexpr size_t manufacturer_offset = 0;
constexpr size_t encoding_offset = 2;
constexpr size_t bits_per_pixel_offset = 3;
constexpr size_t xmax_offset = 8;
constexpr size_t ymax_offset = 10;
constexpr size_t planes_offset = 65;
constexpr uint8_t pcx_manufacturer = 0x0A;
constexpr uint8_t run_length_encoding = 1;
constexpr uint8_t palette_mark = 0x0C;  // stands just before a 256-colour palette
constexpr size_t smallest_file = pcx_header_size + palette_size;

uint8_t byte_at(std::span<const uint8_t> bytes, size_t offset) {
    ByteCursor in{bytes};
    in.seek(offset);
    return in.next_or(0);
}

// xmax or ymax, a 16-bit value taken as signed: the last column or row.
int last_index_at(std::span<const uint8_t> bytes, size_t offset) {
    ByteCursor in{bytes};
    in.seek(offset);
    uint16_t value = 0;
    in.read_u16le(value);
    return static_cast<int16_t>(value);
}

std::string place(size_t offset) { return "byte " + std::to_string(offset); }

// The first reason the bytes are not a picture the viewer can show.
std::optional<Fault> check_pcx_bytes(std::span<const uint8_t> bytes, const std::string& name) {
    if (bytes.size() < smallest_file) {
        return Fault{name, "",
                         "file is " + std::to_string(bytes.size()) + " bytes, shorter than the " +
                             std::to_string(smallest_file) + " of a header and a palette"};
    }
    if (const uint8_t m = byte_at(bytes, manufacturer_offset); m != pcx_manufacturer) {
        return Fault{name, place(manufacturer_offset),
                         "first byte is " + std::to_string(m) + ", not 10: not a PCX picture"};
    }
    if (const uint8_t e = byte_at(bytes, encoding_offset); e != run_length_encoding) {
        return Fault{name, place(encoding_offset),
                         "encoding is " + std::to_string(e) + ", not 1 (run-length coded)"};
    }
    if (const uint8_t bits = byte_at(bytes, bits_per_pixel_offset); bits != 8) {
        return Fault{name, place(bits_per_pixel_offset),
                         std::to_string(bits) + " bits per pixel, must be 8 (a 256-colour picture)"};
    }
    if (const uint8_t planes = byte_at(bytes, planes_offset); planes != 1) {
        return Fault{name, place(planes_offset),
                         std::to_string(planes) + " colour planes, must be 1 (a 256-colour picture)"};
    }
    const int width = last_index_at(bytes, xmax_offset) + 1;
    const int height = last_index_at(bytes, ymax_offset) + 1;
    if (width != screen_width || height != screen_height) {
        return Fault{name, place(xmax_offset),
                         "picture is " + std::to_string(width) + " x " + std::to_string(height) +
                             ", must be 320 x 200"};
    }
    // A file cut short has lost its palette: the byte before the last 768
    // is then anything but the mark.
    const size_t mark_offset = bytes.size() - palette_size - 1;
    if (const uint8_t mark = byte_at(bytes, mark_offset); mark != palette_mark) {
        return Fault{name, place(mark_offset),
                         "no 256-colour palette at the end (byte " + std::to_string(mark) +
                             " where the mark 12 stands before the last 768 bytes); is the file cut short?"};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Fault> parse_pcx_picture(std::vector<uint8_t> bytes, const std::string& file_label,
                                           std::optional<PcxPicture>& picture) {
    picture.reset();
    if (auto error = check_pcx_bytes(bytes, file_label)) {
        return error;
    }
    picture = PcxPicture(file_label, std::move(bytes));
    return std::nullopt;
}

std::optional<Fault> read_pcx_picture(const std::filesystem::path& path, std::optional<PcxPicture>& picture) {
    picture.reset();
    std::vector<uint8_t> bytes;
    if (auto error = read_file_bytes(path, bytes)) {
        return error;
    }
    return parse_pcx_picture(std::move(bytes), path.string(), picture);
}

void decode_pcx_palette(const PcxPicture& picture, std::array<uint8_t, palette_size>& out) {
    ByteCursor in{picture.bytes()};
    in.seek(picture.bytes().size() - palette_size);
    for (uint8_t& component : out) {
        component = static_cast<uint8_t>(in.next_or(0) >> 2);  // 8 bits to the display's 6
    }
}

void decode_pcx_pixels(const PcxPicture& picture, std::vector<uint8_t>& out) {
    decode_pcx_rows(picture.bytes(), screen_width, screen_height, out);
}

void decode_pcx_rows(std::span<const uint8_t> bytes, int width, int height, std::vector<uint8_t>& out) {
    if (width <= 0 || height <= 0) {
        out.clear();
        return;
    }
    out.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    ByteCursor in{bytes};
    in.seek(pcx_header_size);
    constexpr uint8_t past_end = 0xFF;  // what the end-of-file value gives when taken as a byte
    const int xmax = width - 1;
    int column = 0;
    int row = 0;
    while (row < height) {
        uint8_t* const row_pixels = out.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
        const uint8_t code = in.next_or(past_end);
        if ((code & 0xC0) == 0xC0) {
            // A run: the low six bits count, the next byte is the value. The
            // run is cut at the row end; a count of 0 writes nothing.
            const int count = code & 0x3F;
            const uint8_t value = in.next_or(past_end);
            for (int i = 0; i < count && column + i <= xmax; ++i) {
                row_pixels[column + i] = value;
            }
            column += count;
        } else {
            row_pixels[column] = code;
            column += 1;
        }
        // At most one row per code: the rest of a run past the row end is dropped.
        if (column > xmax) {
            column = 0;
            row += 1;
        }
    }
}

}  // namespace mode13
