// The demo character's three files, made by our own code: the figure's
// mesh file, its keyframe script and the title picture. Every one is the
// same bytes on every run and every machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "math/screen.h"
#include "tools/demo/figure.h"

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

struct CharacterFiles {
    std::vector<uint8_t> mesh;     // zembrolt.3ds
    std::string script;            // zembrolt.vue
    std::vector<uint8_t> picture;  // title2.pcx
};
CharacterFiles demo_character();

}  // namespace mode13::demo
