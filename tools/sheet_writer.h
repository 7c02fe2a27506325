// Sprite sheets of the character: the viewer's frames for a run of frame
// numbers seen from evenly spaced turns of the view, cropped to the box the
// figure fills, laid out in one indexed PNG with the picture's palette, and
// the atlas beside it in the JSON layout Aseprite writes with
// --format json-array, which game engines read. The pixels no face drew are
// transparent: one palette index that no drawn pixel uses, marked by tRNS.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/fault.h"
#include "driver/viewer.h"
#include "math/screen.h"

namespace mode13 {

// 1 where a face of the frame in the frame buffer wrote its pixel, 0 where
// the frame shows the picture. Read from the depth buffer: the frame drawn
// with the depth bias B writes depths of B or more (above 0 when B is 0),
// every older one lies below B, and a clear leaves 0.0.
std::vector<uint8_t> pixels_drawn();

// The palette index that transparent pixels take: the lowest one that no
// drawn pixel uses (used[i] false). When the drawn pixels use all 256, an
// index whose colour a lower one repeats is freed, its drawn pixels taking
// the lower index (drawn_as), which shows the same colour. None when
// neither is possible. dac holds the palette as the display does (0..63).
struct FreeIndex {
    uint8_t index;
    std::optional<uint8_t> drawn_as;
};
std::optional<FreeIndex> free_palette_index(const std::array<bool, palette_entries>& used,
                                            std::span<const uint8_t, palette_size> dac);

// A frame with every pixel no face drew (drawn 0) set to a free palette
// index, which it gives; none, and the frame unchanged, when no index is
// free.
std::optional<uint8_t> clear_background(std::span<uint8_t> frame, std::span<const uint8_t> drawn,
                                        std::span<const uint8_t, palette_size> dac);

// The largest sheet: pixels on a side, and bytes of pixels.
constexpr int largest_sheet_side = 16384;
constexpr uint64_t largest_sheet_bytes = uint64_t{256} << 20;

struct SheetOptions {
    int directions = 8;  // rows: direction k is the view's yaw + trunc(k * 360 / directions) degrees
    int first = 1, last = last_frame, step = 1;  // columns: first, first + step, ... to last
    int scale = 1;                               // each screen pixel K x K sheet pixels
    int pad = 0;                                 // transparent sheet pixels around the box in every cell
    ViewState view = start_view;                 // direction 0
    double rate = 30.0;                          // the character's frames a second, for the durations
};

// A rectangle of the screen, right and bottom exclusive.
struct ScreenBox {
    int left = screen_width, top = screen_height, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

struct Sheet {
    int columns = 0, rows = 0;
    int cell_width = 0, cell_height = 0;
    int width = 0, height = 0;
    ScreenBox box;                // the screen pixels every cell shows
    std::vector<int32_t> frames;  // the frame number of each column
    std::vector<int32_t> turns;   // the yaw, in degrees from direction 0, of each row
    int scale = 1;
    int duration_ms = 0;          // how long each cell shows
    uint8_t transparent = 0;      // the palette index no drawn pixel uses
    std::vector<uint8_t> pixels;  // width x height palette indices, rows top first
    std::array<uint8_t, palette_size> dac{};
};

// What is wrong with the options, in the words of the command line; none
// when they make a sheet.
std::optional<std::string> sheet_options_fault(const SheetOptions& options);

// The sheet of the character in character_scene over the picture in
// picture_pixels, with the palette dac, once start-up has run; the options
// as sheet_options_fault accepts them. Each cell is the frame a fresh
// start of the loop in that direction's view draws for its frame number
// (the depth buffer cleared, the bias frame - 1); the frame and depth
// buffers and the bias are left as they were. A fault, named by name, when
// no face is drawn in any cell, when the sheet is larger than the largest,
// or when no palette index is left for transparency.
std::optional<Fault> make_sheet(const SheetOptions& options, std::span<const uint8_t, palette_size> dac,
                                const std::string& name, Sheet& sheet);

// The atlas: each cell a frame named by its number from 0, row after row
// (the names Phaser's Aseprite animations look up); each row a tag named by
// its turn in degrees, played forward; the image named image, the app as
// "mode13-tool" of the given version.
std::string sheet_json(const Sheet& sheet, const std::string& image, const std::string& version);

}  // namespace mode13
