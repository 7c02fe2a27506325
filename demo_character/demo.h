// The demo character's three files, made by our own code: the figure's
// mesh file, its keyframe script and the title picture. Every one is the
// same bytes on every run and every machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "demo_character/figure.h"
#include "math/screen.h"

namespace mode13::demo {

// The keyframe script of the figure: frame 0 (the rest pose) and the 29
// frames of the cycle, a transform for every part in each.
std::string figure_script(const Figure& figure);

// The 320 x 200 picture, one palette index a pixel, rows top first, and its
// 256-entry palette of 8-bit red, green, blue as a PCX file holds it.
struct Picture {
    std::vector<uint8_t> pixels;
    std::array<uint8_t, palette_size> palette{};
};
Picture paint_picture();

// The filler's stepping reaches up to a pixel or so past the long edge of
// the picture triangle that every face shows, so the pattern a figure
// wears also covers a narrow band beyond it; otherwise specks of the
// background would show inside the figure.
constexpr int tile_margin = 4;  // rows

// Whether pixel (x, y) of the picture belongs to the pattern the figure
// wears: the triangle with corners (0, 0), (0, 199) and (319, 199), every
// point with x / 319 <= y / 199, and tile_margin rows further.
bool in_tile(int x, int y);

struct CharacterFiles {
    std::vector<uint8_t> mesh;     // zembrolt.3ds
    std::string script;            // zembrolt.vue
    std::vector<uint8_t> picture;  // title2.pcx
};
CharacterFiles demo_character();

}  // namespace mode13::demo
