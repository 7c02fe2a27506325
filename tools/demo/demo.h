// mode13-tool demo: the demo character's three files, made by our own code.
// Every writer gives the same bytes on every run and every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/demo/figure.h"

namespace mode13::demo {

// The mesh file as a modelling program writes one: main chunk with version,
// mesh data with mesh version, master scale, a material and one named
// triangle mesh per part (vertices, mapping, local axes, faces with their
// material group and smoothing), then the keyframer's hierarchy.
std::vector<uint8_t> write_3ds(const Figure& figure);

// The keyframe script: frame 0 (the rest pose) and the 29 frames of the
// cycle, a transform for every part in each.
std::string write_vue(const Figure& figure);

// The same script for any objects: frames[f][i] places the object names[i]
// in frame f. Every number is written so that it reads back as the same
// float32.
std::string write_vue_frames(const std::vector<std::string>& names,
                             const std::vector<std::vector<AxesPlacement>>& frames);

// The 320 x 200 picture, one palette index a pixel, rows top first, and its
// 256-entry palette of 8-bit red, green, blue.
struct Picture {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
};
Picture paint_picture();

// An 8-bit run-length-coded PCX file with the palette after a 0x0C marker.
std::vector<uint8_t> write_pcx(const Picture& picture, int width, int height);

}  // namespace mode13::demo
