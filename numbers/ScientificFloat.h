#pragma once
// Large numbers: a float mantissa times a power of ten with a 32-bit exponent, for scores
// and currencies far beyond the integer types, with its round-trip text, a parser for long
// digit strings, rounding and a short display form with magnitude suffixes.
//
// Sections: errors · Decimal · ScientificFloat · ScientificFloatFormatter · Extensions
//
// Reference semantics. A ScientificFloat is a handle to one shared, mutable number: copying
// the handle shares the number (like passing an object reference), the setters and the
// rounding operations change it for every holder, and `SameObject` tells two handles of one
// number apart from two equal numbers. Operators return new numbers, except where noted
// (addition and subtraction of numbers more than 30 decades apart, Max, Min). Clone() makes
// an independent copy. A handle is never empty.
//
// Arithmetic is the game's own, step for step: mantissas are scaled and multiplied in single
// precision, the decade of a sum or product is found with double-precision logarithms, the
// exponent decides comparisons before the mantissa (so -3e5 > 2e1 and 0 > 0.5), and exponents
// wrap around like 32-bit integers at the ends of their range.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/core/Event.h"

namespace ZephyrNumbers {

// ---------------------------------------------------------------------------------------
/// The few failures of the number types that are thrown rather than answered with a value.
class NumberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
/// Normalising left a mantissa below 1.
class ArgumentError : public NumberError {
public:
    ArgumentError() : NumberError("Prefix of a scientific expression should be higher than 1!") {}
};
class DivideByZeroError : public NumberError {
public:
    DivideByZeroError() : NumberError("Attempted to divide by zero.") {}
};
/// A text without its exponent part (no letter e), or a NaN or infinity, which have none.
class IndexError : public NumberError {
public:
    IndexError() : NumberError("Index was outside the bounds of the array.") {}
};
/// A piece of text that is not a number.
class FormatError : public NumberError {
public:
    FormatError() : NumberError("Input string was not in a correct format.") {}
};
/// An exponent text beyond the 32-bit range.
class OverflowError : public NumberError {
public:
    OverflowError() : NumberError("Value was either too large or too small for an Int32.") {}
};

// ---------------------------------------------------------------------------------------
/// An exact decimal quantity: ±coefficient / 10^scale with a coefficient of up to 96 bits
/// and a scale of 0 to 28.
struct Decimal {
    uint64_t low = 0;   // coefficient, low 64 bits
    uint32_t high = 0;  // coefficient, high 32 bits
    uint8_t scale = 0;  // decimals
    bool negative = false;

    constexpr Decimal() = default;
    template <class T>
    requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)constexpr Decimal(T value) {
        if constexpr (std::is_signed_v<T>) {
            negative = value < 0;
            low = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        } else {
            low = static_cast<uint64_t>(value);
        }
    }
    /// coefficient / 10^scale, e.g. FromScaled(12345, 2) is 123.45. The scale is cut to 0..28.
    static constexpr Decimal FromScaled(int64_t coefficient, int scale) {
        Decimal d(coefficient);
        d.scale = static_cast<uint8_t>(scale < 0 ? 0 : scale > 28 ? 28 : scale);
        return d;
    }
    constexpr bool IsZero() const { return low == 0 && high == 0; }
};

// ---------------------------------------------------------------------------------------
class ScientificFloat {
public:
    /// Zero.
    ScientificFloat();
    /// Normalises to 1 <= |prefix| < 10 (zero becomes (0, 0)). Throws ArgumentError when
    /// single-precision scaling leaves the mantissa below 1 (values just under a power of ten
    /// from 100 on, such as 99.99999).
    ScientificFloat(float prefix, int power);

    // Conversions from the built-in types: through the "E" text (seven significant digits),
    // as Extensions::Scientify does. NaN and infinities throw IndexError.
    ScientificFloat(float value);
    ScientificFloat(double value);
    ScientificFloat(int value);
    ScientificFloat(uint64_t value);
    ScientificFloat(const Decimal& value);

    /// Shares the number (see the header comment); assignment rebinds this handle.
    ScientificFloat(const ScientificFloat&) = default;
    ScientificFloat& operator=(const ScientificFloat&) = default;

    static ScientificFloat Zero();
    /// 9.99999 × 10^2147483647.
    static ScientificFloat MaxValue();
    /// 9.99999 × 10^-2147483648: the smallest positive magnitude, not a negative number.
    static ScientificFloat MinValue();

    float Prefix() const { return _number->prefix; }
    /// Stores the mantissa as given (no normalising); raises PropertyChanged when it differs.
    void SetPrefix(float prefix);
    int Power() const { return _number->power; }
    void SetPower(int power);
    /// Raised by SetPrefix and SetPower when they change the number. Shared by all handles.
    Platform::Event<>& PropertyChanged() const { return _number->propertyChanged; }

    /// Whether both handles refer to the very same number.
    bool SameObject(const ScientificFloat& other) const { return _number == other._number; }
    /// A new number with the same mantissa and exponent (not normalised, no listeners).
    ScientificFloat Clone() const;

    /// Round-trip text: mantissa, then "E" or "E+", then the exponent ("1.5E+10", "2E-3").
    std::string ToString() const;

    explicit operator double() const;
    /// Truncates toward zero; negatives give the two's-complement bits of their 64-bit
    /// truncation; beyond the range saturates (NaN gives 0).
    explicit operator uint64_t() const;

    /// a if a > b, else b: the operand itself.
    static ScientificFloat Max(const ScientificFloat& a, const ScientificFloat& b) { return a > b ? a : b; }
    /// b if a > b, else a: the operand itself.
    static ScientificFloat Min(const ScientificFloat& a, const ScientificFloat& b) { return a > b ? b : a; }

    /// More than 30 decades apart the greater operand (by the ordering below) is returned
    /// itself; otherwise both are brought to the smaller exponent and added.
    friend ScientificFloat operator+(const ScientificFloat& a, const ScientificFloat& b);
    /// More than 30 decades apart: a itself when a >= b, else a new -b.
    friend ScientificFloat operator-(const ScientificFloat& a, const ScientificFloat& b);
    friend ScientificFloat operator*(const ScientificFloat& a, const ScientificFloat& b);
    /// 0 / anything is zero; otherwise dividing by zero throws DivideByZeroError.
    friend ScientificFloat operator/(const ScientificFloat& a, const ScientificFloat& b);
    /// a - b × q, where q is a / b with only its mantissa truncated to a whole number (0 when
    /// q's exponent is negative).
    friend ScientificFloat operator%(const ScientificFloat& a, const ScientificFloat& b);

    /// Zero mantissas are equal whatever the exponents; otherwise both parts must match.
    friend bool operator==(const ScientificFloat& a, const ScientificFloat& b);
    /// The exponent decides first, whatever the signs; the mantissa only breaks ties.
    friend bool operator>(const ScientificFloat& a, const ScientificFloat& b);
    friend bool operator<(const ScientificFloat& a, const ScientificFloat& b);
    friend bool operator>=(const ScientificFloat& a, const ScientificFloat& b) { return a == b || a > b; }
    friend bool operator<=(const ScientificFloat& a, const ScientificFloat& b) { return a == b || a < b; }

private:
    friend class Extensions;
    struct Number {
        float prefix = 0.0f;
        int power = 0;
        Platform::Event<> propertyChanged;
    };
    struct Raw {};
    /// Stores the pair as given.
    ScientificFloat(Raw, float prefix, int power);

    std::shared_ptr<Number> _number;
};

// ---------------------------------------------------------------------------------------
/// Turns a number into its display text.
using ScientificFloatFormatter = std::function<std::string(const ScientificFloat&)>;

// ---------------------------------------------------------------------------------------
class Extensions {
public:
    /// Through the "E" text with six decimals (1.234568E+005): seven significant digits.
    /// Magnitudes up to the smallest subnormal (and zero) give Zero; NaN and infinities
    /// throw IndexError. Decimals round half away from zero, floats and doubles to even.
    static ScientificFloat Scientify(const Decimal& value);
    static ScientificFloat Scientify(float value);
    static ScientificFloat Scientify(double value);

    /// A text of decimal digits of any length: its first six characters read as a float give
    /// the mantissa, its length (in UTF-16 units) the exponent. Never fails: unreadable text,
    /// and a head that reads as infinity or NaN, give Zero.
    static ScientificFloat ParseScientificFloat(std::string_view digits);
    /// Reads what ToString writes. Throws IndexError without the letter e, FormatError when
    /// a piece is not a number, OverflowError for an exponent beyond 32 bits, and what the
    /// constructor throws.
    static ScientificFloat ParseScientificFloatString(std::string_view text);

    /// value × a factor drawn uniformly from [1 - min, 1 + max] by the engine's generator.
    static ScientificFloat Random(const ScientificFloat& value, float min, float max);

    /// With m = min(digits, |Power|): the mantissa rounded to m decimals, halves to even.
    /// Changes `value` itself (PropertyChanged fires), does not renormalise (9.96 can become
    /// 10), and returns it.
    static ScientificFloat Round(ScientificFloat value, int digits);
    /// The same, rounding down.
    static ScientificFloat FloorToInt(ScientificFloat value, int digits);

    /// 10^Power × mantissa in double precision (infinity or zero beyond its range).
    static double ToDouble(const ScientificFloat& value);

    /// Display text. Below 10^3 the whole number with ',' groups ("999", "-0" for small
    /// negatives); from 10^3 on the mantissa scaled to 1..999.99, rounded to three decimals
    /// (halves to even), shown with at most `decimalPlaces` decimals (that cut rounds half away
    /// from zero, so 999.999 with two shows as 1000) and a suffix ("12.5k").
    /// No heap use beyond the returned string.
    static std::string Beautify(const ScientificFloat& value, int decimalPlaces);
    /// Suffix of an exponent: "", k, m, b, t, then aa, ab, … by groups of three decades;
    /// from exponent 2043 on the first letter goes past z without wrapping. Negative
    /// exponents have none.
    static std::string PresentationPostFix(int power);
};

}  // namespace ZephyrNumbers
