// Numbers as the programs' options write them: whole numbers and decimals
// within bounds, and numbers written back as text that reads back exactly.
// Header only, so that the importer's core in the web page reads them as
// the command lines do. Decimals go through strtod and snprintf (whose
// point is '.': the programs never change their locale), since the web
// build's library has no floating-point from_chars.
#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace mode13 {

// A whole number from text, in lo..hi; none when it is not one.
inline std::optional<long> whole_number(const std::string& text, long lo, long hi) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < lo || value > hi) {
        return std::nullopt;
    }
    return value;
}

// A finite number written [-]DIGITS[.DIGITS] (digits on at least one side
// of the point), and when exponent is true an exponent e[+-]DIGITS after
// it; none for any other text, or one too large or small for a double.
inline std::optional<double> finite_number(const std::string& text, bool exponent) {
    size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    const auto digits = [&] {
        const size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at - from;
    };
    size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return std::nullopt;
    }
    if (exponent && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return std::nullopt;
        }
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A decimal number from text ("14.5", "-90", "2"), in lo..hi; none when it
// is not one.
inline std::optional<double> decimal_number(const std::string& text, double lo, double hi) {
    const auto value = finite_number(text, false);
    if (!value || !(*value >= lo && *value <= hi)) {
        return std::nullopt;
    }
    return value;
}

// value (finite) as printf's format gives it with precision digits.
inline std::string formatted_number(const char* format, int precision, double value) {
    const int size = std::snprintf(nullptr, 0, format, precision, value);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, precision, value);
    return text;
}

// The shortest text of value (finite) in full decimals, never an exponent,
// that reads back as exactly value.
inline std::string decimal_text(double value) {
    for (int precision = 0;; ++precision) {
        std::string text = formatted_number("%.*f", precision, value);
        if (std::strtod(text.c_str(), nullptr) == value || precision >= 1100) {
            return text;
        }
    }
}

// The shortest text of value (finite) that reads back as exactly value: in
// full decimals for numbers of everyday size, with an exponent for others.
inline std::string number_text(double value) {
    const double size = std::abs(value);
    if (value == 0.0 || (size >= 1e-4 && size < 1e16)) {
        return decimal_text(value);
    }
    for (int precision = 1;; ++precision) {
        std::string text = formatted_number("%.*g", precision, value);
        if (std::strtod(text.c_str(), nullptr) == value || precision >= 17) {
            return text;
        }
    }
}

}  // namespace mode13
