#include "assets/pcx.h"

#include "platform/platform.h"

namespace mode13 {

std::array<uint8_t, palette_size> palette{};
std::vector<uint8_t> picture_pixels;

namespace {

constexpr size_t xmax_offset = 8;
constexpr size_t ymax_offset = 10;

int16_t read_i16le(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The bytes of the file one at a time; past the end every byte reads 255,
// which is what the end-of-file value gives when taken as a byte.
struct PcxCursor {
    std::span<const uint8_t> bytes;
    size_t position;

    uint8_t next() { return position < bytes.size() ? bytes[position++] : 0xFF; }
};

}  // namespace

std::optional<ReadError> check_pcx_bytes(const std::string& name, std::span<const uint8_t> bytes) {
    if (bytes.size() < pcx_header_size + palette_size) {
        return ReadError{name, "",
                         "file is " + std::to_string(bytes.size()) + " bytes, shorter than the " +
                             std::to_string(pcx_header_size + palette_size) +
                             " of a header and a palette"};
    }
    const int width = read_i16le(bytes, xmax_offset) + 1;
    const int height = read_i16le(bytes, ymax_offset) + 1;
    if (width != picture_width || height != picture_height) {
        return ReadError{name, "byte 8",
                         "picture is " + std::to_string(width) + " x " + std::to_string(height) +
                             ", must be 320 x 200"};
    }
    return std::nullopt;
}

std::optional<ReadError> load_pcx_file(const std::filesystem::path& path, PcxFile& file) {
    file.name = path.string();
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        return ReadError{file.name, "", "cannot be opened"};
    }
    file.bytes = std::move(*bytes);
    return check_pcx_bytes(file.name, file.bytes);
}

void decode_pcx_pixels(std::span<const uint8_t> bytes, int width, int height,
                       std::vector<uint8_t>& pixels) {
    if (width <= 0 || height <= 0) {
        pixels.clear();
        return;
    }
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    PcxCursor in{bytes, pcx_header_size};
    const int xmax = width - 1;
    const int ymax = height - 1;
    int column = 0;
    int row = 0;
    while (row <= ymax) {
        uint8_t* row_pixels = pixels.data() + static_cast<size_t>(row) * width;
        const uint8_t code = in.next();
        if ((code & 0xC0) == 0xC0) {
            // A run: the low six bits count, the next byte is the value. The
            // run is cut at the row end; a count of 0 writes nothing.
            const int count = code & 0x3F;
            const uint8_t value = in.next();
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

void read_pcx_picture(const PcxFile& file) {
    const std::span<const uint8_t> bytes(file.bytes);
    const auto palette_bytes = bytes.subspan(bytes.size() - palette_size);
    for (int i = 0; i < palette_size; ++i) {
        palette[i] = static_cast<uint8_t>(palette_bytes[i] >> 2);  // 8-bit to the DAC's 6 bits
    }
    // The palette reaches the display before any pixel is decoded.
    upload_palette(palette);
    const int width = read_i16le(bytes, xmax_offset) + 1;
    const int height = read_i16le(bytes, ymax_offset) + 1;
    decode_pcx_pixels(bytes, width, height, picture_pixels);
}

}  // namespace mode13
