// A sprite sheet as the indexed PNG that mode13-tool sheet writes, its free
// palette index transparent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "outputs/image_writers.h"
#include "tools/sheet_writer.h"

namespace mode13 {

inline std::optional<Fault> encode_sheet_png(const std::string& name, const Sheet& sheet,
                                             std::vector<uint8_t>& bytes) {
    return encode_indexed_png(name, sheet.pixels, sheet.width, sheet.height, sheet.dac, sheet.transparent, bytes);
}

}  // namespace mode13
