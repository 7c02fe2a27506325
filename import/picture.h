// The title picture from image files of any common kind (PNG, JPEG, BMP,
// TGA, GIF, ...): scaled to 320 x 200 and reduced to 256 colours.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "assets/fault.h"
#include "demo_character/demo.h"

namespace mode13::import {

// An image file's bytes and the name that a fault gives it.
struct ImageFile {
    std::span<const uint8_t> bytes;
    std::string label;
};

// Reduces 320 x 200 opaque pixels of red, green, blue and alpha (rgba) to
// 256 colours: each pixel's palette entry into pixels (64000 bytes), and
// the palette's red, green and blue into palette (768 bytes), chosen among
// the colours the display's 6 bits a component show. Gives false when it
// cannot. The one hook the picture calls for it: natively libimagequant
// (quantise_liq.h), in the web page a JavaScript quantiser.
using Quantiser = bool (*)(const uint8_t* rgba, uint8_t* pixels, uint8_t* palette);

// The whole picture from one image. Transparent pixels are laid over black.
std::optional<Fault> picture_from_image(const ImageFile& image, Quantiser quantiser, demo::Picture& picture);

// The picture in two halves: skin fills the triangle that every face
// shows (its lower-left half, the rim of a tile drawn around it, so that
// the figure reads as tiles and stands out from what is behind it), and
// background the rest; a half without its image is the demo picture's.
// Both are reduced to 256 colours together.
std::optional<Fault> picture_from_halves(const std::optional<ImageFile>& skin,
                                         const std::optional<ImageFile>& background, Quantiser quantiser,
                                         demo::Picture& picture);

// The picture the options ask for: the whole picture's image, or the two
// halves' (either may be missing), or else the demo's picture.
std::optional<Fault> picture_for_options(const std::optional<ImageFile>& whole, const std::optional<ImageFile>& skin,
                                         const std::optional<ImageFile>& background, Quantiser quantiser,
                                         demo::Picture& picture);

}  // namespace mode13::import
