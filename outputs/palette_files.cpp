/*
 * Widens the display palette to 8 bits a component and uses the result in two ways: to turn a
 * frame of palette indices into rgb bytes, or to lay the palette out as a file. The format of such
 * a file comes from the ending of a name, compared in lower case. The code keeps nothing between
 * calls and opens no file; callers get the finished bytes back.
 */
#include "outputs/palette_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

namespace mode13 {

std::vector<uint8_t> rgb_frame(std::span<const uint8_t, screen_size> frame,
                               std::span<const uint8_t, palette_size> dac) {
    std::array<uint8_t, palette_size> wide;
    std::transform(dac.begin(), dac.end(), wide.begin(), widen_component);
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(screen_size));
    // An index picks three neighbouring components: index 5 at pixel 2 copies wide[15] to wide[17]
    // into rgb[6] to rgb[8]. The largest index, 255, starts at 765, so the copy ends exactly at
    // the palette's end.
    for (size_t i = 0; i < frame.size(); ++i) {
        const size_t entry = 3 * size_t{frame[i]};
        std::copy(wide.begin() + static_cast<ptrdiff_t>(entry),
                  wide.begin() + static_cast<ptrdiff_t>(entry) + 3,
                  rgb.begin() + static_cast<ptrdiff_t>(3 * i));
    }
    return rgb;
}

std::string lowercase_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::optional<PaletteFormat> palette_format_for(const std::filesystem::path& path) {
    const std::string extension = lowercase_extension(path);
    if (extension == ".gpl") {
        return PaletteFormat::gpl;
    }
    if (extension == ".pal") {
        return PaletteFormat::jasc;
    }
    if (extension == ".act") {
        return PaletteFormat::act;
    }
    return std::nullopt;
}

std::vector<uint8_t> palette_file(PaletteFormat format, std::span<const uint8_t, palette_size> dac) {
    std::array<uint8_t, palette_size> wide;
    std::transform(dac.begin(), dac.end(), wide.begin(), widen_component);
    if (format == PaletteFormat::act) {
        // 256 entries of red, green and blue, and nothing more.
        return std::vector<uint8_t>(wide.begin(), wide.end());
    }
    std::string text = format == PaletteFormat::gpl ? "GIMP Palette\nName: mode13\nColumns: 16\n#\n"
                                                    : "JASC-PAL\r\n0100\r\n256\r\n";
    for (int i = 0; i < palette_entries; ++i) {
        // The longest row, "255 255 255", a tab, "Index 255" and a newline, is 22 characters, so
        // 48 leaves room to spare.
        char line[48];
        if (format == PaletteFormat::gpl) {
            std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %d\n", wide[3 * i], wide[3 * i + 1],
                          wide[3 * i + 2], i);
        } else {
            std::snprintf(line, sizeof line, "%d %d %d\r\n", wide[3 * i], wide[3 * i + 1], wide[3 * i + 2]);
        }
        text += line;
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace mode13
