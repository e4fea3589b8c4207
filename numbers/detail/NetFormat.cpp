/*
 * Turns numbers into text and text into numbers without regard to the locale, using std::to_chars
 * and std::from_chars for the conversions. When formatting, AppendSpecial first handles NaN and
 * the infinities; other values become decimal digits, which the custom and shortest forms hold in
 * Digits as a digit string plus a power of ten, so that later rounding and layout work on decimal
 * text. Formatted text goes to the TextBuffer given by the caller, the sign before the digits. The
 * parsers scan the text by hand and write their result only on success. No state is kept between
 * calls.
 */
#include "numbers/detail/NetFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace ZephyrNumbers::detail {

namespace {

constexpr std::string_view NaNSymbol = "NaN";
constexpr std::string_view PositiveInfinitySymbol = "Infinity";
constexpr std::string_view NegativeInfinitySymbol = "-Infinity";

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Significant decimal digits of a number: value = 0.d1d2d3… × 10^scale (no leading zeros,
/// trailing zeros allowed until rounding trims them).
struct Digits {
    static constexpr int Capacity = 40;
    char d[Capacity];
    int count = 0;
    // Number of digits before the point when positive: 1234.5 is 12345 with scale 4, and 0.05 is 5
    // with scale -1. Zero has no digits and scale 0.
    int scale = 0;
    bool negative = false;
};

/// Splits a to_chars scientific text ("1.2345e+06", "5e-324") into digits and exponent.
void ReadScientific(const char* first, const char* last, Digits& out) {
    out.count = 0;
    const char* p = first;
    for (; p < last && *p != 'e'; ++p)
        if (IsDigit(*p) && out.count < Digits::Capacity) out.d[out.count++] = *p;
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over first.
    std::from_chars(p + 1 + (p + 1 < last && p[1] == '+' ? 1 : 0), last, exponent);
    // Moving the point in front of the first digit adds one to the exponent: 1.2345e+06 becomes
    // 0.12345 × 10^7.
    out.scale = exponent + 1;
}

/// Rounds half away from zero to `pos` digits (the custom-format rounding of the digit
/// text) and drops trailing zeros; a number that rounds away entirely gets scale 0.
void RoundHalfUp(Digits& n, int pos) {
    // With a negative `pos` neither the loop nor the test below applies, so no digit is kept:
    // 0.001 to one decimal has scale -2 and `pos` -1, and ends as zero.
    int i = 0;
    while (i < pos && i < n.count) ++i;
    if (i == pos && i < n.count && n.d[i] >= '5') {
        while (i > 0 && n.d[i - 1] == '9') --i;
        if (i > 0) {
            ++n.d[i - 1];
        } else {
            // Reached when the kept digits were all 9 or none was kept; the result is the next
            // power of ten. 9.996 to two decimals becomes digit 1 with scale 2, which is 10, and
            // 0.6 to no decimals becomes 1.
            ++n.scale;
            n.d[0] = '1';
            i = 1;
        }
    } else {
        while (i > 0 && n.d[i - 1] == '0') --i;
    }
    n.count = i;
    if (i == 0) n.scale = 0;
}

/// "0.##…" layout of rounded digits: whole part (at least "0"), then the remaining digits.
void AppendFixedLayout(TextBuffer& out, const Digits& n) {
    // The sign does not depend on the digits left, so -0.001 to two decimals gives "-0".
    if (n.negative) out.Append('-');
    int used = 0;
    if (n.scale > 0) {
        for (int i = 0; i < n.scale; ++i) out.Append(i < n.count ? n.d[i] : '0');
        used = n.scale < n.count ? n.scale : n.count;
    } else {
        out.Append('0');
    }
    if (used < n.count) {
        out.Append('.');
        if (n.scale < 0) out.Append('0', static_cast<size_t>(-n.scale));
        for (int i = used; i < n.count; ++i) out.Append(n.d[i]);
    }
}

void AppendCustomLayout(TextBuffer& out, Digits& n, int decimals) {
    const int places = decimals > 0 ? decimals : 0;
    // Scale digits stand before the point, so scale + places is the number of digits to keep:
    // 1234.567 to one decimal keeps 4 + 1. Zero has no digits to round.
    if (n.count > 0) RoundHalfUp(n, n.scale + places);
    AppendFixedLayout(out, n);
}

// Takes bare digits; the caller must append the sign first, or it would be counted as a digit.
void AppendGrouped(TextBuffer& out, std::string_view digits, char groupSeparator) {
    const size_t length = digits.size();
    for (size_t i = 0; i < length; ++i) {
        // A separator goes where the count of digits still to come is a multiple of three: in
        // 1234567 before the 2 and the 5.
        if (i > 0 && (length - i) % 3 == 0) out.Append(groupSeparator);
        out.Append(digits[i]);
    }
}

// True means the text is already written and the caller must stop; to_chars would spell these
// values "nan" and "inf".
bool AppendSpecial(TextBuffer& out, double value) {
    if (std::isnan(value)) {
        out.Append(NaNSymbol);
        return true;
    }
    if (std::isinf(value)) {
        out.Append(value < 0 ? NegativeInfinitySymbol : PositiveInfinitySymbol);
        return true;
    }
    return false;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view TrimWhite(std::string_view text) {
    while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
    return text;
}

/// Infinity and NaN symbols, read when the text is not an ordinary number.
bool ParseSpecialSingle(std::string_view text, float& out) {
    std::string_view t = TrimWhite(text);
    if (EqualsIgnoreCase(t, PositiveInfinitySymbol)) {
        out = std::numeric_limits<float>::infinity();
        return true;
    }
    if (EqualsIgnoreCase(t, NegativeInfinitySymbol)) {
        out = -std::numeric_limits<float>::infinity();
        return true;
    }
    if (EqualsIgnoreCase(t, NaNSymbol)) {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    // Covers the signed forms left over: "+Infinity", "+NaN" and "-NaN".
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        const bool plus = t.front() == '+';
        t.remove_prefix(1);
        if (plus && EqualsIgnoreCase(t, PositiveInfinitySymbol)) {
            out = std::numeric_limits<float>::infinity();
            return true;
        }
        if (EqualsIgnoreCase(t, NaNSymbol)) {
            out = std::numeric_limits<float>::quiet_NaN();
            return true;
        }
    }
    return false;
}

/// After the number: white space, then nothing but NULs.
bool OnlyTrailingWhiteAndNuls(std::string_view text, size_t i) {
    while (i < text.size() && IsWhite(text[i])) ++i;
    while (i < text.size() && text[i] == '\0') ++i;
    return i == text.size();
}

}  // namespace

// --- TextBuffer ----------------------------------------------------------------------------

void TextBuffer::AppendUtf16Unit(uint16_t unit) {
    if (unit < 0x80) {
        Append(static_cast<char>(unit));
    } else if (unit < 0x800) {
        Append(static_cast<char>(0xC0 | (unit >> 6)));
        Append(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;  // no pair can follow: replacement
        Append(static_cast<char>(0xE0 | (unit >> 12)));
        Append(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        Append(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

void TextBuffer::AppendUnsigned(uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Append(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

// --- Formatting ----------------------------------------------------------------------------

void AppendNumberN0(TextBuffer& out, double value, char groupSeparator) {
    if (AppendSpecial(out, value)) return;
    // Exact integer digits, rounded half to even (up to 309 digits for the largest doubles).
    char digits[400];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, 0);
    if (std::signbit(value)) out.Append('-');
    // The longest result is 309 digits, 102 separators and a sign, 412 characters, which fits an
    // empty TextBuffer.
    AppendGrouped(out, std::string_view(digits, static_cast<size_t>(result.ptr - digits)), groupSeparator);
}

void AppendNumberN0(TextBuffer& out, int64_t value, char groupSeparator) {
    // Negating as unsigned also works for the smallest int64_t, whose magnitude
    // 9223372036854775808 does not fit the signed type.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, magnitude);
    if (value < 0) out.Append('-');
    AppendGrouped(out, std::string_view(digits, static_cast<size_t>(result.ptr - digits)), groupSeparator);
}

void AppendCustomDecimals(TextBuffer& out, double value, int decimals) {
    if (AppendSpecial(out, value)) return;
    Digits n;
    n.negative = std::signbit(value);
    if (value != 0.0) {
        // Custom formats start from 15 significant digits, correctly rounded.
        char text[48];
        // Precision 14 plus the leading digit makes 15. This absorbs the binary error before the
        // decimal rounding: 2.675 is stored slightly below that value, yet its digits read 2675,
        // so two decimals give 2.68.
        const auto result =
            std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 14);
        ReadScientific(text, result.ptr, n);
        while (n.count > 0 && n.d[n.count - 1] == '0') --n.count;
    }
    AppendCustomLayout(out, n, decimals);
}

void AppendCustomDecimalsOfThousandths(TextBuffer& out, bool negative, uint64_t thousandths, int decimals) {
    Digits n;
    n.negative = negative;
    if (thousandths != 0) {
        const auto result = std::to_chars(n.d, n.d + Digits::Capacity, thousandths);
        n.count = static_cast<int>(result.ptr - n.d);
        // The last three digits are decimals: 1234 gets scale 1 (1.234) and 5 gets scale -2
        // (0.005). This must come before the zeros are trimmed, which changes the count but not
        // the scale.
        n.scale = n.count - 3;
        while (n.count > 0 && n.d[n.count - 1] == '0') --n.count;
    }
    AppendCustomLayout(out, n, decimals);
}

void AppendShortest(TextBuffer& out, float value) {
    if (AppendSpecial(out, value)) return;
    if (std::signbit(value)) out.Append('-');
    if (value == 0.0f) {
        out.Append('0');
        return;
    }
    char text[32];
    // std::fabs of a float stays a float, so the shortest float text is found; as a double, 0.1f
    // would give 0.10000000149011612.
    const auto result =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    Digits n;
    ReadScientific(text, result.ptr, n);
    const int maxDigits = n.count > 9 ? n.count : 9;
    // The scale is one more than the exponent: 0.0001 has scale -3 and stays plain, 0.00001 has -4
    // and becomes 1E-05, and 1e9 has 10 and becomes 1E+09.
    const bool scientific = n.scale > maxDigits || n.scale < -3;
    int position = scientific ? 1 : n.scale;
    int next = 0;
    if (position > 0) {
        // `position` is the number of digits before the point, and missing ones are zeros: 25 with
        // scale 7 prints 2500000.
        for (; position > 0; --position) out.Append(next < n.count ? n.d[next++] : '0');
    } else {
        out.Append('0');
    }
    if (next < n.count || position < 0) {
        out.Append('.');
        for (; position < 0; ++position) out.Append('0');
        while (next < n.count) out.Append(n.d[next++]);
    }
    if (scientific) {
        const int exponent = n.scale - 1;
        out.Append('E');
        out.Append(exponent < 0 ? '-' : '+');
        const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
        if (magnitude < 10) out.Append('0');
        out.AppendUnsigned(magnitude);
    }
}

bool ToExponentialDigits(double value, ExponentialDigits& out) {
    if (!std::isfinite(value)) return false;
    out = {};
    out.negative = std::signbit(value);
    if (value == 0.0) return true;
    char text[48];
    const auto result =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 6);
    Digits n;
    ReadScientific(text, result.ptr, n);
    uint32_t digits = 0;
    // The first digit is not zero, so the result has seven digits: 1234.5678 is written as
    // 1.234568e+03 and gives 1234568 with exponent 3.
    for (int i = 0; i < n.count; ++i) digits = digits * 10 + static_cast<uint32_t>(n.d[i] - '0');
    out.digits = digits;
    out.exponent = n.scale - 1;
    return true;
}

ExponentialDigits ToExponentialDigits(UInt128 coefficient, int scale, bool negative) {
    ExponentialDigits out;
    out.negative = negative;
    if (coefficient == 0) return out;
    char digits[48];
    int count = 0;
    for (UInt128 c = coefficient; c != 0; c /= 10)
        digits[count++] = static_cast<char>('0' + static_cast<int>(c % 10));
    // digits[] holds the number backwards; digit k from the left is digits[count - 1 - k].
    uint32_t seven = 0;
    // Short coefficients are filled up with zeros: 12345 with scale 2 gives 1234500 and exponent 5
    // - 1 - 2 = 2.
    for (int k = 0; k < 7; ++k)
        seven = seven * 10 + (k < count ? static_cast<uint32_t>(digits[count - 1 - k] - '0') : 0);
    int exponent = count - 1 - scale;
    // The eighth digit alone decides. A carry into an eighth place is scaled back: 99999995 with
    // scale 0 rounds to 10000000, kept as 1000000 with exponent 8.
    if (count > 7 && digits[count - 1 - 7] >= '5') {
        if (++seven == 10000000) {
            seven = 1000000;
            ++exponent;
        }
    }
    out.digits = seven;
    out.exponent = exponent;
    return out;
}

std::string ExponentialText(const ExponentialDigits& e) {
    TextBuffer out;
    if (e.negative) out.Append('-');
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, e.digits);
    const size_t length = static_cast<size_t>(result.ptr - digits);
    out.Append(length > 0 ? digits[0] : '0');
    out.Append('.');
    // Zero brings the single digit 0 and is filled up to 0.000000.
    for (size_t i = 1; i < 7; ++i) out.Append(i < length ? digits[i] : '0');
    out.Append('E');
    out.Append(e.exponent < 0 ? '-' : '+');
    const uint32_t magnitude =
        e.exponent < 0 ? 0u - static_cast<uint32_t>(e.exponent) : static_cast<uint32_t>(e.exponent);
    if (magnitude < 100) out.Append('0');
    if (magnitude < 10) out.Append('0');
    out.AppendUnsigned(magnitude);
    return out.Str();
}

// --- Parsing -------------------------------------------------------------------------------

ParseStatus ParseSingle(std::string_view text, float& out) {
    size_t i = 0;
    const size_t end = text.size();
    while (i < end && IsWhite(text[i])) ++i;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // The significant digits go into `digits`; value = 0.digits × 10^(scale + exponent).
    std::string digits;
    bool sawDigits = false, sawPoint = false;
    int64_t scale = 0;
    for (; i < end; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            sawDigits = true;
            // Leading zeros are not stored: 0.0012 gives digits 12 with scale -2, and 012.5 gives
            // 125 with scale 2.
            if (digits.empty() && c == '0') {
                if (sawPoint) --scale;  // leading zero after the point
                continue;
            }
            digits.push_back(c);
            if (!sawPoint) ++scale;
        } else if (c == '.' && !sawPoint) {
            sawPoint = true;
        } else if (c == ',' && sawDigits && !sawPoint) {
            // group separator: ignored
        } else {
            break;
        }
    }
    // Without a digit the whole text, sign included, is read again as a symbol.
    if (!sawDigits) return ParseSpecialSingle(text, out) ? ParseStatus::Ok : ParseStatus::Failed;
    int exponent = 0;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < end && (text[j] == '+' || text[j] == '-')) {
            negativeExponent = text[j] == '-';
            ++j;
        }
        // For "1e" or "1e+" the index stays on the letter, so the trailing check below refuses the
        // text.
        if (j < end && IsDigit(text[j])) {  // else the letter is not part of the number
            for (; j < end && IsDigit(text[j]); ++j) {
                if (exponent > 1000) continue;  // saturated: the remaining digits are skipped
                exponent = exponent * 10 + (text[j] - '0');
                if (exponent > 1000) exponent = 9999;
            }
            if (negativeExponent) exponent = -exponent;
            i = j;
        }
    }
    if (!OnlyTrailingWhiteAndNuls(text, i))
        return ParseSpecialSingle(text, out) ? ParseStatus::Ok : ParseStatus::Failed;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // As leading zeros were not stored, an empty string means that every digit was zero; the
    // exponent then has no effect, and "-0" keeps its sign.
    if (digits.empty()) {
        out = negative ? -0.0f : 0.0f;
        return ParseStatus::Ok;
    }
    const int64_t decimalExponent = scale + exponent;
    char suffix[32];
    suffix[0] = 'e';
    // from_chars gets the digits as a whole number, so their count comes off the exponent: 12.5 is
    // 125 with scale 2 and becomes 125e-1.
    const auto written = std::to_chars(suffix + 1, suffix + sizeof suffix,
                                       decimalExponent - static_cast<int64_t>(digits.size()));
    digits.append(suffix, written.ptr);
    float value = 0.0f;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars leaves the value unset here and does not tell too large from too small. The
    // exponent's sign does, since float magnitudes run from about 10^-45 to 10^38: 1e39 gives
    // infinity and 1e-60 gives zero, both with Ok.
    if (result.ec == std::errc::result_out_of_range) {
        value = decimalExponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (result.ec != std::errc()) {
        return ParseStatus::Failed;
    }
    // The sign comes last so that it also reaches an infinity or an underflowed zero.
    out = negative ? -value : value;
    return ParseStatus::Ok;
}

ParseStatus ParseInt32(std::string_view text, int32_t& out) {
    size_t i = 0;
    const size_t end = text.size();
    while (i < end && IsWhite(text[i])) ++i;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= end || !IsDigit(text[i])) return ParseStatus::Failed;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < end && IsDigit(text[i]); ++i) {
        // After an overflow the digits are still consumed but no longer added, so `magnitude`
        // cannot wrap and a later bad character still counts: 99999999999x is Failed, not
        // Overflow.
        if (!overflow) {
            magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
            if (magnitude > 2147483648ull) overflow = true;
        }
    }
    if (!OnlyTrailingWhiteAndNuls(text, i)) return ParseStatus::Failed;
    // The negative side reaches one further: -2147483648 fits, 2147483648 does not.
    if (overflow || magnitude > (negative ? 2147483648ull : 2147483647ull)) return ParseStatus::Overflow;
    out = negative ? static_cast<int32_t>(0 - magnitude) : static_cast<int32_t>(magnitude);
    return ParseStatus::Ok;
}

}  // namespace ZephyrNumbers::detail
