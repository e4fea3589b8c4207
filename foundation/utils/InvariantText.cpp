/*
 * Parses and formats numbers and booleans independently of the device's locale. The parsers trim
 * blanks, then require the whole remaining text to match, returning nullopt instead of a partial
 * or clamped value. The formatters share General, which takes the shortest round-trip digits and
 * lays them out in fixed or exponent notation.
 */
#include "foundation/utils/InvariantText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ZephyrUtils::InvariantText {

namespace {
std::string_view Trim(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

template <class Int>
std::optional<Int> ParseInteger(std::string_view text) {
    text = Trim(text);
    // std::from_chars accepts no leading plus, so it is removed here. Without the second test
    // "+-5" would then parse as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "12a" parses without an error but stops at the "a", while 2147483648
    // as an int32_t is consumed whole and reported out of range.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// .NET-style general formatting of the shortest digits: fixed notation for exponents
// -4 .. precision-1, else "d.dddE+XX".
std::string General(double value, int precision, bool isFloat) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Zero and negative zero compare equal, so the sign bit has to decide.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    char buf[64];
    // The float overload matters: 0.1f handled as a double would print as 0.10000000149011612
    // instead of 0.1.
    const auto result = isFloat ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value),
                                                std::chars_format::scientific)
                                : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, result.ptr);
    const size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::atoi(sci.c_str() + e + 1);
    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    std::string out = negative ? "-" : "";
    // The precision picks the notation and never rounds digits. At 7, 1234567 (exponent 6) stays
    // fixed, while 12345678 (exponent 7) becomes "1.2345678E+07".
    if (exponent > -5 && exponent < precision) {
        if (exponent < 0) {
            // For 0.00012 the digits are "12" and the exponent is -4, so three zeros follow the
            // point.
            out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
            // For 1200 the digits are "12" and the exponent is 3, so 3 + 1 - 2 = 2 zeros are
            // appended.
            out += digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
        } else {
            out += digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
                   digits.substr(static_cast<size_t>(exponent) + 1);
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp[16];
    // The exponent has a sign and at least two digits: 1.5e-7 gives "1.5E-07".
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return out + exp;
}
}  // namespace

std::optional<int32_t> ParseInt32(std::string_view text) { return ParseInteger<int32_t>(text); }
std::optional<int64_t> ParseInt64(std::string_view text) { return ParseInteger<int64_t>(text); }

std::optional<double> ParseDouble(std::string_view text) {
    text = Trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // These three spellings are the ones General writes, so non-finite values read back.
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<float> ParseFloat(std::string_view text) {
    const auto d = ParseDouble(text);
    if (!d) return std::nullopt;
    // A finite double beyond float's range, such as 1e39, is refused because casting it would be
    // undefined; infinities and NaN pass.
    if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*d);
}

std::optional<bool> ParseBool(std::string_view text) {
    text = Trim(text);
    // Only the text is lowered, so the word must be given in lower case. The unsigned char cast
    // keeps bytes above 127 valid for std::tolower.
    auto equals = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
        return true;
    };
    if (equals("true")) return true;
    if (equals("false")) return false;
    return std::nullopt;
}

std::string FormatDouble(double value) { return General(value, 15, false); }
std::string FormatFloat(float value) { return General(value, 7, true); }

}  // namespace ZephyrUtils::InvariantText
