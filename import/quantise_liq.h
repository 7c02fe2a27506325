// The native quantiser of pictures: libimagequant (see picture.h).
#pragma once

#include <cstdint>

namespace mode13::import {

bool quantise_with_libimagequant(const uint8_t* rgba, uint8_t* pixels, uint8_t* palette);

}  // namespace mode13::import
