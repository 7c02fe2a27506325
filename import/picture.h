// The title picture from image files of any common kind (PNG, JPEG, BMP,
// TGA, GIF, ...): scaled to 320 x 200 and reduced to 256 colours.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "assets/fault.h"
#include "tools/demo/demo.h"

namespace mode13::import {

// An image file's bytes and the name that a fault gives it.
struct ImageFile {
    std::span<const uint8_t> bytes;
    std::string label;
};

// The whole picture from one image. Transparent pixels are laid over black.
std::optional<Fault> picture_from_image(const ImageFile& image, demo::Picture& picture);

// The picture in two halves: skin fills the triangle that every face
// shows (its lower-left half, the rim of a tile drawn around it, so that
// the figure reads as tiles and stands out from what is behind it), and
// background the rest; a half without its image is the demo picture's.
// Both are reduced to 256 colours together.
std::optional<Fault> picture_from_halves(const std::optional<ImageFile>& skin,
                                         const std::optional<ImageFile>& background, demo::Picture& picture);

}  // namespace mode13::import
