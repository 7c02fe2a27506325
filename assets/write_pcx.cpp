#include "assets/write_pcx.h"

#include <cstddef>

namespace mode13 {

namespace {

void put16(std::vector<uint8_t>& out, size_t at, int value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

std::vector<uint8_t> write_pcx(std::span<const uint8_t> pixels, std::span<const uint8_t, palette_size> palette,
                               int width, int height) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;  // manufacturer
    out[1] = 5;   // version: 256-colour palette at the end
    out[2] = 1;   // run-length coding
    out[3] = 8;   // bits per pixel
    put16(out, 4, 0);           // xmin
    put16(out, 6, 0);           // ymin
    put16(out, 8, width - 1);   // xmax
    put16(out, 10, height - 1); // ymax
    put16(out, 12, 72);         // horizontal resolution, dots per inch
    put16(out, 14, 72);         // vertical resolution
    // Bytes 16..63: the 16-colour palette, unused with 8 bits per pixel;
    // given the first 16 entries of the real palette as painters do.
    for (int i = 0; i < 48; ++i) {
        out[static_cast<size_t>(16 + i)] = palette[static_cast<size_t>(i)];
    }
    out[65] = 1;                          // colour planes
    put16(out, 66, width + (width & 1));  // bytes per line, always even
    put16(out, 68, 1);                    // palette holds colours
    put16(out, 70, width);                // screen size
    put16(out, 72, height);

    // A run is 0xC0 | count (at most 63) and the value; a lone byte below
    // 0xC0 stands for itself. Runs never cross the end of a row.
    const int line = width + (width & 1);
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width,
                                 pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * width);
        row.resize(static_cast<size_t>(line), 0);
        size_t x = 0;
        while (x < row.size()) {
            size_t run = 1;
            while (x + run < row.size() && run < 63 && row[x + run] == row[x]) {
                ++run;
            }
            if (run > 1 || (row[x] & 0xC0) == 0xC0) {
                out.push_back(static_cast<uint8_t>(0xC0 | run));
            }
            out.push_back(row[x]);
            x += run;
        }
    }
    out.push_back(0x0C);
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

}  // namespace mode13
