/*
 * Turns the character into one indexed sheet and its JSON atlas. make_sheet draws the cells twice
 * through draw_cells: the first pass gathers the box and the palette indices the figure takes, and
 * the second copies the figure into a sheet whose size and transparent index follow from them.
 * Both passes work in the viewer's global frame buffer, depth buffer and depth bias, which
 * draw_cells saves and puts back. sheet_json reads only the filled Sheet, so it comes after
 * make_sheet. clear_background applies the same choice of a transparent index to a single frame.
 */
#include "tools/sheet_writer.h"

#include <algorithm>
#include <cmath>

#include "render/render_state.h"
#include "render/scene.h"

namespace mode13 {

std::vector<uint8_t> pixels_drawn() {
    const float bias = static_cast<float>(depth_bias);
    std::vector<uint8_t> drawn(screen_size);
    for (int i = 0; i < screen_size; ++i) {
        const float depth = depth_buffer[static_cast<size_t>(i)];
        // Frame 1 has bias 0, so a cleared depth of 0.0 passes the first test and only the second
        // keeps it out. With bias 4 an older depth of 3.9 fails the first.
        drawn[static_cast<size_t>(i)] = depth >= bias && depth > 0.0f ? 1 : 0;
    }
    return drawn;
}

std::optional<FreeIndex> free_palette_index(const std::array<bool, palette_entries>& used,
                                            std::span<const uint8_t, palette_size> dac) {
    // An unused index needs no pixel changed, so drawn_as stays empty. With 0 to 4 used and 5 not,
    // the answer is 5.
    for (int i = 0; i < palette_entries; ++i) {
        if (!used[static_cast<size_t>(i)]) {
            return FreeIndex{static_cast<uint8_t>(i), std::nullopt};
        }
    }
    const auto colour = [&](int i) { return dac.data() + 3 * i; };
    // Here all the indices are used. The higher one of a pair is freed: if 3 and 7 are the first
    // to share a colour, the answer is index 7 with drawn_as 3. As lower starts at 0, drawn_as is
    // the lowest index of that colour.
    for (int i = 1; i < palette_entries; ++i) {
        for (int lower = 0; lower < i; ++lower) {
            if (std::equal(colour(i), colour(i) + 3, colour(lower))) {
                return FreeIndex{static_cast<uint8_t>(i), static_cast<uint8_t>(lower)};
            }
        }
    }
    return std::nullopt;
}

std::optional<uint8_t> clear_background(std::span<uint8_t> frame, std::span<const uint8_t> drawn,
                                        std::span<const uint8_t, palette_size> dac) {
    std::array<bool, palette_entries> used{};
    for (size_t i = 0; i < frame.size(); ++i) {
        // The old mark is kept with an or, since a later undrawn pixel of the same index would
        // otherwise wipe it. drawn must be at least as long as frame.
        used[frame[i]] = used[frame[i]] || drawn[i] != 0;
    }
    const auto free = free_palette_index(used, dac);
    if (!free) {
        return std::nullopt;
    }
    // With index 7 freed and drawn_as 3, undrawn pixels become 7 and drawn 7s become 3. Without
    // the second change those drawn pixels would turn transparent.
    for (size_t i = 0; i < frame.size(); ++i) {
        if (drawn[i] == 0) {
            frame[i] = free->index;
        } else if (free->drawn_as && frame[i] == free->index) {
            frame[i] = *free->drawn_as;
        }
    }
    return free->index;
}

// Gives the first fault found. make_sheet relies on these ranges: a step of 0 would never end its
// frame loop, and 0 directions or a rate of 0 would spoil its results.
std::optional<std::string> sheet_options_fault(const SheetOptions& options) {
    if (options.directions < 1 || options.directions > 360) {
        return "--directions takes a whole number from 1 to 360, not " + std::to_string(options.directions);
    }
    if (options.first < 1 || options.last > last_frame || options.first > options.last) {
        return "--frames takes A-B with 1 <= A <= B <= " + std::to_string(last_frame) + ", not " +
               std::to_string(options.first) + "-" + std::to_string(options.last);
    }
    // From frame 1 a step of last_frame - 1 lands on last_frame, so a larger one could never give
    // a second column.
    if (options.step < 1 || options.step > last_frame - 1) {
        return "--step takes a whole number from 1 to " + std::to_string(last_frame - 1) + ", not " +
               std::to_string(options.step);
    }
    if (options.scale < 1 || options.scale > 8) {
        return "--scale takes a whole number from 1 to 8, not " + std::to_string(options.scale);
    }
    if (options.pad < 0 || options.pad > 256) {
        return "--pad takes a whole number of pixels from 0 to 256, not " + std::to_string(options.pad);
    }
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(options.rate >= 0.01 && options.rate <= 1000.0)) {
        return "the rate must be from 0.01 to 1000 frames a second";
    }
    return std::nullopt;
}

namespace {

// The yaw of a direction, from the view's: whole degrees, wrapping as the
// view keys do.
int32_t direction_yaw(int32_t yaw, int32_t turn) {
    // Added as unsigned because signed overflow is undefined: 2147483647 turned by 1 becomes
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(yaw) + static_cast<uint32_t>(turn));
}

// Draws one cell's frame into the frame buffer as a fresh start of the loop
// draws that frame number: every older depth lies below the bias, so a
// cleared buffer and the bias frame - 1 give the same pixels.
void draw_cell(const ViewState& view, int32_t turn, int32_t frame) {
    clear_depth_buffer();
    // pixels_drawn compares with this same bias, so it has to run before the next cell is drawn.
    depth_bias = frame - 1;
    draw_scene(view.distance, view.pitch, direction_yaw(view.yaw, turn), 0, frame, character_scene.get(),
               draw_mode_textured);
}

// Every cell drawn in turn: visit(row, column, drawn) with the cell's frame
// in the frame buffer. The buffers and the bias are put back after.
template <typename Visit>
void draw_cells(const Sheet& sheet, const ViewState& view, Visit visit) {
    const std::vector<uint8_t> shown = frame_buffer;
    const std::vector<float> depths = depth_buffer;
    const int32_t bias = depth_bias;
    for (int row = 0; row < sheet.rows; ++row) {
        for (int column = 0; column < sheet.columns; ++column) {
            draw_cell(view, sheet.turns[static_cast<size_t>(row)], sheet.frames[static_cast<size_t>(column)]);
            visit(row, column, pixels_drawn());
        }
    }
    frame_buffer = shown;
    depth_buffer = depths;
    depth_bias = bias;
}

}  // namespace

std::optional<Fault> make_sheet(const SheetOptions& options, std::span<const uint8_t, palette_size> dac,
                                const std::string& name, Sheet& sheet) {
    // Starting afresh also turns the box inside out, left at screen_width and right at 0, so the
    // first drawn pixel sets every side.
    sheet = Sheet{};
    sheet.scale = options.scale;
    std::copy(dac.begin(), dac.end(), sheet.dac.begin());
    // The last frame is a limit, not a promise: 1 to 29 by 4 ends on 29 with 8 columns, by 5 it
    // ends on 26 with 6.
    for (int frame = options.first; frame <= options.last; frame += options.step) {
        sheet.frames.push_back(frame);
    }
    for (int k = 0; k < options.directions; ++k) {
        // Multiplied before dividing, so truncation does not pile up: with 7 directions turn 3 is
        // 1080 / 7 = 154, not 3 * 51 = 153.
        sheet.turns.push_back(k * 360 / options.directions);
    }
    sheet.columns = static_cast<int>(sheet.frames.size());
    sheet.rows = options.directions;
    // Rounded to the nearest millisecond, a half up: at 30 frames a second a step of 1 gives 33
    // and a step of 2 gives 67.
    sheet.duration_ms = std::max(1, static_cast<int>(std::floor(options.step * 1000.0 / options.rate + 0.5)));

    // First the box and the colours the figure takes in every cell, then
    // the cells drawn again into the sheet; so only the sheet is held.
    std::array<bool, palette_entries> used{};
    ScreenBox& box = sheet.box;
    // One box serves all the cells, so the figure keeps its place from cell to cell. The right and
    // bottom sides are exclusive: a lone pixel at x = 10 gives 10 to 11.
    draw_cells(sheet, options.view, [&](int, int, const std::vector<uint8_t>& drawn) {
        for (int y = 0; y < screen_height; ++y) {
            for (int x = 0; x < screen_width; ++x) {
                const size_t i = static_cast<size_t>(y * screen_width + x);
                if (drawn[i] != 0) {
                    used[frame_buffer[i]] = true;
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x + 1);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y + 1);
                }
            }
        }
    });
    if (box.empty()) {
        return Fault{name, "", "no sheet written: no face of the character is drawn in any of its cells"};
    }
    sheet.cell_width = (box.right - box.left) * options.scale + 2 * options.pad;
    sheet.cell_height = (box.bottom - box.top) * options.scale + 2 * options.pad;
    // Taken in 64 bits because accepted options can pass 32: 29 columns of 3072 by 360 rows of
    // 2112 is over 67 thousand million pixels.
    const int64_t width = int64_t{sheet.columns} * sheet.cell_width;
    const int64_t height = int64_t{sheet.rows} * sheet.cell_height;
    if (width > largest_sheet_side || height > largest_sheet_side ||
        static_cast<uint64_t>(width * height) > largest_sheet_bytes) {
        return Fault{name, "",
                     "no sheet written: it would be " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels, more than " + std::to_string(largest_sheet_side) +
                         " on a side; give fewer --directions or frames, or a smaller --scale or --pad"};
    }
    // This must wait for the first pass to end, as the one index has to be free in all the cells.
    const auto free = free_palette_index(used, dac);
    if (!free) {
        return Fault{
            name, "",
            "no sheet written: the figure's pixels use all 256 colours of the palette, and none is left "
            "to mark the transparent ones"};
    }
    sheet.width = static_cast<int>(width);
    sheet.height = static_cast<int>(height);
    sheet.transparent = free->index;
    // Filled with the transparent index first, so the padding and undrawn pixels need no writing
    // later.
    sheet.pixels.assign(static_cast<size_t>(width * height), sheet.transparent);

    const int scale = options.scale;
    draw_cells(sheet, options.view, [&](int row, int column, const std::vector<uint8_t>& drawn) {
        const int left = column * sheet.cell_width + options.pad;
        const int top = row * sheet.cell_height + options.pad;
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; ++x) {
                const size_t i = static_cast<size_t>(y * screen_width + x);
                if (drawn[i] == 0) {
                    continue;
                }
                uint8_t value = frame_buffer[i];
                // A drawn pixel that holds the freed index moves to its twin of the same colour,
                // or it would vanish.
                if (free->drawn_as && value == free->index) {
                    value = *free->drawn_as;
                }
                // Each screen pixel becomes a scale x scale block: at scale 2, the pixel 2 right
                // of box.left fills sheet columns left + 4 and left + 5.
                for (int dy = 0; dy < scale; ++dy) {
                    uint8_t* line = sheet.pixels.data() +
                                    static_cast<size_t>(top + (y - box.top) * scale + dy) *
                                        static_cast<size_t>(sheet.width) +
                                    static_cast<size_t>(left + (x - box.left) * scale);
                    std::fill(line, line + scale, value);
                }
            }
        }
    });
    return std::nullopt;
}

namespace {

// A JSON string: the text with quotes, backslashes and control characters
// escaped.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            const char* const hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[static_cast<unsigned char>(c) >> 4];
            out += hex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string size_text(int w, int h) {
    return "{ \"w\": " + std::to_string(w) + ", \"h\": " + std::to_string(h) + " }";
}

std::string rect_text(int x, int y, int w, int h) {
    return "{ \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
           ", \"w\": " + std::to_string(w) + ", \"h\": " + std::to_string(h) + " }";
}

}  // namespace

std::string sheet_json(const Sheet& sheet, const std::string& image, const std::string& version) {
    const int w = sheet.cell_width;
    const int h = sheet.cell_height;
    std::string out = "{ \"frames\": [\n";
    for (int row = 0; row < sheet.rows; ++row) {
        for (int column = 0; column < sheet.columns; ++column) {
            // Cells count row by row: with 8 columns, row 1 column 2 is frame 10. The tags below
            // rely on this order.
            const int index = row * sheet.columns + column;
            out += "   {\n";
            out += "    \"filename\": \"" + std::to_string(index) + "\",\n";
            out += "    \"frame\": " + rect_text(column * w, row * h, w, h) + ",\n";
            out += "    \"rotated\": false,\n";
            out += "    \"trimmed\": false,\n";
            // The padded cell stands as the whole source picture, so the atlas does not say where
            // the box lay on the screen.
            out += "    \"spriteSourceSize\": " + rect_text(0, 0, w, h) + ",\n";
            out += "    \"sourceSize\": " + size_text(w, h) + ",\n";
            out += "    \"duration\": " + std::to_string(sheet.duration_ms) + "\n";
            // JSON allows no comma after the last item, so the last cell, and the last tag below,
            // go without.
            out += index + 1 < sheet.rows * sheet.columns ? "   },\n" : "   }\n";
        }
    }
    out += " ],\n \"meta\": {\n";
    out += "  \"app\": \"mode13-tool\",\n";
    out += "  \"version\": " + json_string(version) + ",\n";
    out += "  \"image\": " + json_string(image) + ",\n";
    out += "  \"format\": \"I8\",\n";
    out += "  \"size\": " + size_text(sheet.width, sheet.height) + ",\n";
    out += "  \"scale\": \"" + std::to_string(sheet.scale) + "\",\n";
    out += "  \"frameTags\": [\n";
    for (int row = 0; row < sheet.rows; ++row) {
        // Both ends are inclusive: with 8 columns, row 1 is the tag from 8 to 15.
        const int from = row * sheet.columns;
        out += "   { \"name\": \"" + std::to_string(sheet.turns[static_cast<size_t>(row)]) +
               "\", \"from\": " + std::to_string(from) +
               ", \"to\": " + std::to_string(from + sheet.columns - 1) + ", \"direction\": \"forward\" }";
        out += row + 1 < sheet.rows ? ",\n" : "\n";
    }
    out += "  ]\n }\n}\n";
    return out;
}

}  // namespace mode13
