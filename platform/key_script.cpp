/*
 * Turns key script text into a list of deliveries, one for each line that still holds something
 * once its comment and outer blanks are cut. The file reader loads the bytes and hands them to the
 * text parser, which stops at the first bad line. Deliveries from the lines before it stay in the
 * caller's vector, so use that only when no fault comes back.
 */
#include "platform/key_script.h"

#include <charconv>

namespace mode13 {

namespace {

// Carriage return counts as blank, so lines ending in CR LF parse like plain ones.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<Fault> parse_key_script(const std::string& name, std::string_view text,
                                      std::vector<KeyDelivery>& script) {
    script.clear();
    int line_number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With no newline left, end + 1 would wrap to 0 and the last line would repeat forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line_number += 1;
        const std::string place = "line " + std::to_string(line_number);

        if (const auto hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        line = trim(line);
        if (line.empty()) {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return Fault{name, place, "expected 'PASS: BYTES'"};
        }
        const std::string_view pass_text = trim(line.substr(0, colon));
        KeyDelivery delivery{};
        const auto [pass_end, pass_error] =
            std::from_chars(pass_text.data(), pass_text.data() + pass_text.size(), delivery.pass);
        // from_chars stops at the first character it cannot use, so the end check refuses "12a";
        // "-1" parses, hence the sign test.
        if (pass_error != std::errc{} || pass_end != pass_text.data() + pass_text.size() ||
            delivery.pass < 0) {
            return Fault{name, place, "'" + std::string(pass_text) + "' is not a pass number"};
        }
        std::string_view rest = line.substr(colon + 1);
        while (!(rest = trim(rest)).empty()) {
            const auto space = rest.find_first_of(" \t");
            std::string_view word = rest.substr(0, space);
            rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space);
            std::string_view digits = word;
            // A bare "0x" keeps its prefix and is refused, as parsing stops at the x.
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                digits.remove_prefix(2);
            }
            unsigned value = 0;
            const auto [byte_end, byte_error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
            // "1B" gives 27; "100" gives 256 and is refused.
            if (byte_error != std::errc{} || byte_end != digits.data() + digits.size() ||
                value > 0xFF) {
                return Fault{name, place, "'" + std::string(word) + "' is not a hex byte"};
            }
            delivery.bytes.push_back(static_cast<uint8_t>(value));
        }
        // A line without bytes still adds an entry, and repeated passes stay separate, in script
        // order.
        script.push_back(std::move(delivery));
    }
    return std::nullopt;
}

std::optional<Fault> read_key_script(const std::filesystem::path& path, std::vector<KeyDelivery>& script) {
    // Cleared here too, so a failed read leaves no old deliveries.
    script.clear();
    std::vector<uint8_t> text;
    if (auto error = read_stream_bytes(path, text)) {
        return error;
    }
    return parse_key_script(path.string(), std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                            script);
}

}  // namespace mode13
