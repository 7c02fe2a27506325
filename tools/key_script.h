// The key script of mode13-tool render: one delivery a line, "P: B1 B2 ...",
// the bytes (hex, with or without 0x) reaching the key handler before pass P
// begins. Blank lines and text after '#' are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/fault.h"
#include "platform/headless.h"

namespace mode13 {

std::optional<Fault> parse_key_script(const std::string& name, std::string_view text,
                                          std::vector<KeyDelivery>& script);

}  // namespace mode13
