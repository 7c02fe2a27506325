// The title picture from an image file of any common kind (PNG, JPEG, BMP,
// TGA, GIF, ...): scaled to 320 x 200 and reduced to 256 colours.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "assets/fault.h"
#include "tools/demo/demo.h"

namespace mode13::import {

// label names the image in a fault. Transparent pixels are laid over black.
std::optional<Fault> picture_from_image(std::span<const uint8_t> bytes, const std::string& label,
                                            demo::Picture& picture);

}  // namespace mode13::import
