// The key script of the headless machine (mode13-tool render, and the same
// machine in WebAssembly): one delivery a line, "P: B1 B2 ...", the bytes
// (hex, with or without 0x) reaching the key handler before pass P begins.
// Blank lines and text after '#' are ignored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/fault.h"
#include "platform/headless.h"

namespace mode13 {

// name labels the text in a fault, which names the line.
std::optional<Fault> parse_key_script(const std::string& name, std::string_view text,
                                      std::vector<KeyDelivery>& script);

// The same for a file; one that cannot be read is a fault too.
std::optional<Fault> read_key_script(const std::filesystem::path& path, std::vector<KeyDelivery>& script);

}  // namespace mode13
