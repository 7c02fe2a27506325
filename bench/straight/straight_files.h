// The three character files read the way mode13-tool render's start-up
// reads them, with the project's readers: shared by both straightforward
// programs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "assets/fault.h"
#include "assets/mesh.h"
#include "math/screen.h"

namespace mode13 {

// The character of dir into scene, the picture's pixels into picture and
// its palette (6 bits a component) into palette.
std::optional<Fault> load_straight_files(const std::filesystem::path& dir, Scene& scene, std::vector<uint8_t>& picture,
                                         std::array<uint8_t, palette_size>& palette);

}  // namespace mode13
