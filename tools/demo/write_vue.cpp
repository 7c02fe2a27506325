// The keyframe script: a version line, then for each frame a "frame N" line
// and one "transform" line per part with twelve numbers: the part's X, Y and
// Z axes and its origin in scene coordinates, which carry a point given in
// the part's own axes to where it stands in that frame.
#include <cstdio>
#include <cstdlib>

#include "tools/demo/demo.h"

namespace mode13::demo {

namespace {

// Fixed notation with six decimals, or more where six would not read back
// as the same float32. Every value written is a float32, and printf and
// strtof both round correctly, so the text is the same on every machine
// and reads back bit for bit.
std::string number(float value) {
    if (value == 0.0f) {
        value = 0.0f;  // never "-0.000000"
    }
    char text[64];
    for (int decimals = 6; decimals < 40; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

}  // namespace

std::string write_vue(const Figure& figure) {
    std::string out = "VERSION 201\n";
    for (int frame = 0; frame < figure_frames; ++frame) {
        out += "\nframe " + std::to_string(frame) + "\n";
        const std::vector<AxesPlacement> placements = pose_figure(figure, frame);
        for (size_t i = 0; i < figure.parts.size(); ++i) {
            out += "transform \"" + figure.parts[i].name + "\"";
            for (const float value : placements[i]) {
                out += " " + number(value);
            }
            out += "\n";
        }
    }
    return out;
}

}  // namespace mode13::demo
