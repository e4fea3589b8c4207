#pragma once
// Number texts in the invariant form the game's stored and displayed texts use: point as
// decimal separator, comma as group separator, "NaN", "Infinity" and "-Infinity" for the
// special values, "-0" for negative values that round to zero. Internal to numbers/.
//
// Sections: TextBuffer · formatting · parsing

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZephyrNumbers::detail {

__extension__ typedef unsigned __int128 UInt128;

// ---------------------------------------------------------------------------------------
/// A fixed stack buffer for building one short text without touching the heap. Writes past
/// the capacity are dropped (every caller sizes it for its longest text).
class TextBuffer {
public:
    static constexpr size_t Capacity = 512;
    void Append(char c) {
        if (_size < Capacity) _data[_size++] = c;
    }
    void Append(std::string_view text) {
        for (char c : text) Append(c);
    }
    void Append(char c, size_t count) {
        for (size_t i = 0; i < count; ++i) Append(c);
    }
    /// Appends one UTF-16 code unit as UTF-8; a lone surrogate becomes U+FFFD.
    void AppendUtf16Unit(uint16_t unit);
    void AppendUnsigned(uint64_t value);
    std::string_view View() const { return {_data, _size}; }
    std::string Str() const { return std::string(_data, _size); }
    size_t Size() const { return _size; }

private:
    char _data[Capacity];
    size_t _size = 0;
};

// ---------------------------------------------------------------------------------------
/// "N0": the value rounded to a whole number (halves to even, on the exact binary value),
/// in groups of three digits separated by `groupSeparator`.
void AppendNumberN0(TextBuffer& out, double value, char groupSeparator = ',');
void AppendNumberN0(TextBuffer& out, int64_t value, char groupSeparator = ',');

/// Custom format "0.##…" with `decimals` '#' ("0." when `decimals` is 0 or less): the
/// value's 15 significant digits, then rounded half away from zero to at most `decimals`
/// decimals, trailing zeros dropped.
void AppendCustomDecimals(TextBuffer& out, double value, int decimals);
/// The same for the value ±thousandths / 1000 (exact; what rounding to three decimals
/// leaves), without going through binary digits.
void AppendCustomDecimalsOfThousandths(TextBuffer& out, bool negative, uint64_t thousandths, int decimals);

/// Plain ToString() of a float: the shortest text that reads back as the same float,
/// switching to "1.5E+09" / "1E-05" outside 1e-4 <= |v| < 10^max(9, digits).
void AppendShortest(TextBuffer& out, float value);

/// The "E" form of a number (six decimals, "1.234568E+005"), as its digits: `digits` holds
/// the seven significant digits as an integer (1000000..9999999, or 0 for zero).
struct ExponentialDigits {
    bool negative = false;
    uint32_t digits = 0;
    int exponent = 0;
};
/// Of a float or double (widened exactly): correctly rounded, ties to the even digit.
/// False for NaN and infinities, which have no exponential form.
bool ToExponentialDigits(double value, ExponentialDigits& out);
/// Of an exact decimal coefficient × 10^-scale: rounded half away from zero.
ExponentialDigits ToExponentialDigits(UInt128 coefficient, int scale, bool negative);
/// The exponential text itself ("1.234568E+005", "-2.000000E-003").
std::string ExponentialText(const ExponentialDigits& digits);

// ---------------------------------------------------------------------------------------
enum class ParseStatus { Ok, Failed, Overflow };

/// float.Parse of the invariant culture: surrounding ASCII white space, one leading sign,
/// digits with ',' group separators before the point, one '.', an exponent (values over
/// 1000 saturate at 9999), trailing NULs; "Infinity", "-Infinity", "NaN" in any case.
/// Correctly rounded; too large gives infinity, too small zero. Linear in the text length.
ParseStatus ParseSingle(std::string_view text, float& out);

/// int.Parse of the invariant culture: white space, one sign, digits, white space,
/// trailing NULs. Overflow when the digits do not fit (a malformed text is Failed first).
ParseStatus ParseInt32(std::string_view text, int32_t& out);

}  // namespace ZephyrNumbers::detail
