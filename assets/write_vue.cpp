// The twelve numbers of a transform are the object's X, Y and Z axes and
// its origin in scene coordinates, which carry a point given in the
// object's own axes to where it stands in that frame.
#include "assets/write_vue.h"

#include <cstdio>
#include <cstdlib>

namespace mode13 {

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

std::string write_vue(std::span<const std::string> names, std::span<const std::vector<AxesPlacement>> frames) {
    std::string out = "VERSION 201\n";
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        out += "\nframe " + std::to_string(frame) + "\n";
        for (size_t i = 0; i < names.size(); ++i) {
            out += "transform \"" + names[i] + "\"";
            for (const float value : frames[frame][i]) {
                out += " " + number(value);
            }
            out += "\n";
        }
    }
    return out;
}

}  // namespace mode13
