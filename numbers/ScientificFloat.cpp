#include "numbers/ScientificFloat.h"

#include <array>
#include <cmath>
#include <limits>

#include "numbers/detail/NetFormat.h"
#include "platform/core/Random.h"

namespace ZephyrNumbers {

namespace {

constexpr float FloatMax = std::numeric_limits<float>::max();
constexpr int IntMax = std::numeric_limits<int>::max();
constexpr int IntMin = std::numeric_limits<int>::min();

/// 32-bit exponent arithmetic wraps around at the ends of the range.
int WrapAdd(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

/// A float or double taken as an int: truncated, saturating at the ends, NaN as 0.
int ToIntSaturated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return IntMax;
    if (value <= -2147483648.0) return IntMin;
    return static_cast<int>(value);
}

/// 10^n as single-precision scaling uses it: the double power cast to float. Tabled over the
/// range where it is neither 0 nor infinity.
class PowersOfTen {
public:
    static constexpr int FloatLow = -46, FloatHigh = 39;
    static constexpr int DoubleLow = -400, DoubleHigh = 400;
    PowersOfTen() {
        for (int n = FloatLow; n <= FloatHigh; ++n)
            _float[static_cast<size_t>(n - FloatLow)] = static_cast<float>(std::pow(10.0, n));
        for (int n = DoubleLow; n <= DoubleHigh; ++n)
            _double[static_cast<size_t>(n - DoubleLow)] = std::pow(10.0, n);
    }
    float Float(int n) const {
        if (n < FloatLow) return 0.0f;
        if (n > FloatHigh) return std::numeric_limits<float>::infinity();
        return _float[static_cast<size_t>(n - FloatLow)];
    }
    double Double(int n) const {
        if (n < DoubleLow) return 0.0;
        if (n > DoubleHigh) return std::numeric_limits<double>::infinity();
        return _double[static_cast<size_t>(n - DoubleLow)];
    }

private:
    std::array<float, FloatHigh - FloatLow + 1> _float{};
    std::array<double, DoubleHigh - DoubleLow + 1> _double{};
};

const PowersOfTen& Pow10() {
    static const PowersOfTen table;
    return table;
}

/// Values at or beyond the float range (and infinities) become ±9.99 after each scaling.
float ClampMantissa(float value) {
    if (value >= FloatMax) return 9.99f;
    if (value <= -FloatMax) return -9.99f;
    return value;
}

/// 1 for zero and positive values, -1 for negative ones (and NaN).
float SignOf(float value) { return value >= 0.0f ? 1.0f : -1.0f; }

struct Normalised {
    float prefix;
    int power;
};

/// The normalising step of construction; false when the mantissa ends below 1.
bool Normalise(float prefix, int power, Normalised& out) {
    if (prefix == 0.0f) {
        out = {0.0f, 0};
        return true;
    }
    float a = std::fabs(prefix);
    if (a >= 10.0f || a < 1.0f) {
        // The decade is found in single precision, so a mantissa just under a power of ten
        // can be scaled one decade too far.
        const float logarithm = static_cast<float>(std::log10(static_cast<double>(a)));
        const int k = ToIntSaturated(std::floor(static_cast<double>(logarithm)));
        a = a / Pow10().Float(k);
        power = WrapAdd(power, k);
        // Subnormal mantissas carry too few bits for that one division: 1e-43 / 1e-44 comes
        // out as 10.14. One more decade keeps the mantissa below 10.
        if (a >= 10.0f && std::isfinite(a)) {
            a = a / 10.0f;
            power = WrapAdd(power, 1);
        }
    }
    if (a < 1.0f) return false;
    out = {a * SignOf(prefix), power};
    return true;
}

/// Shared addition of (pa, ea) and (pb, eb) at the smaller exponent.
Normalised AddParts(float pa, int ea, float pb, int eb, bool& ok) {
    const int m = ea < eb ? ea : eb;
    const float sa = ClampMantissa(pa * Pow10().Float(static_cast<int>(static_cast<int64_t>(ea) - m)));
    const float sb = ClampMantissa(pb * Pow10().Float(static_cast<int>(static_cast<int64_t>(eb) - m)));
    const float s = sa + sb;
    ok = true;
    if (s == 0.0f) return {0.0f, 0};
    double d = std::log10(std::fabs(static_cast<double>(s)));
    if (d < 0.0) d = std::floor(d);
    const int k = ToIntSaturated(d);
    Normalised out{};
    ok = Normalise(ClampMantissa(s / Pow10().Float(k)), WrapAdd(m, k), out);
    return out;
}

Normalised MultiplyParts(float pa, int ea, float pb, int eb, bool& ok) {
    ok = true;
    if (pa == 0.0f || pb == 0.0f) return {0.0f, 0};
    const float q = pa * pb;
    const int k = ToIntSaturated(std::log10(std::fabs(static_cast<double>(q))));
    Normalised out{};
    ok = Normalise(ClampMantissa(q / Pow10().Float(k)), WrapAdd(WrapAdd(ea, eb), k), out);
    return out;
}

int64_t ExponentDistance(int a, int b) {
    const int64_t d = static_cast<int64_t>(a) - b;
    return d < 0 ? -d : d;
}

}  // namespace

// --- Construction --------------------------------------------------------------------------

ScientificFloat::ScientificFloat() : _number(std::make_shared<Number>()) {}

ScientificFloat::ScientificFloat(Raw, float prefix, int power) : _number(std::make_shared<Number>()) {
    _number->prefix = prefix;
    _number->power = power;
}

ScientificFloat::ScientificFloat(float prefix, int power) : _number(std::make_shared<Number>()) {
    Normalised n{};
    if (!Normalise(prefix, power, n)) throw ArgumentError();
    _number->prefix = n.prefix;
    _number->power = n.power;
}

ScientificFloat::ScientificFloat(float value) : ScientificFloat(Extensions::Scientify(value)) {}
ScientificFloat::ScientificFloat(double value) : ScientificFloat(Extensions::Scientify(value)) {}
ScientificFloat::ScientificFloat(int value) : ScientificFloat(Extensions::Scientify(Decimal(value))) {}
ScientificFloat::ScientificFloat(uint64_t value) : ScientificFloat(Extensions::Scientify(Decimal(value))) {}
ScientificFloat::ScientificFloat(const Decimal& value) : ScientificFloat(Extensions::Scientify(value)) {}

ScientificFloat ScientificFloat::Zero() { return ScientificFloat(); }
ScientificFloat ScientificFloat::MaxValue() { return ScientificFloat(9.99999f, IntMax); }
ScientificFloat ScientificFloat::MinValue() { return ScientificFloat(9.99999f, IntMin); }

ScientificFloat ScientificFloat::Clone() const { return ScientificFloat(Raw{}, Prefix(), Power()); }

void ScientificFloat::SetPrefix(float prefix) {
    if (prefix != _number->prefix) {  // NaN always differs
        _number->prefix = prefix;
        _number->propertyChanged.Raise();
    }
}

void ScientificFloat::SetPower(int power) {
    if (power != _number->power) {
        _number->power = power;
        _number->propertyChanged.Raise();
    }
}

// --- Text and conversions ------------------------------------------------------------------

std::string ScientificFloat::ToString() const {
    detail::TextBuffer out;
    detail::AppendShortest(out, Prefix());
    out.Append(Power() < 0 ? "E" : "E+");
    if (Power() < 0) out.Append('-');
    const uint32_t power = static_cast<uint32_t>(Power());
    out.AppendUnsigned(Power() < 0 ? 0u - power : power);
    return out.Str();
}

ScientificFloat::operator double() const { return Extensions::ToDouble(*this); }

ScientificFloat::operator uint64_t() const {
    const double value = std::trunc(Extensions::ToDouble(*this));
    if (std::isnan(value)) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    if (value >= 0.0) return static_cast<uint64_t>(value);
    if (value <= -9223372036854775808.0) return static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

// --- Arithmetic ----------------------------------------------------------------------------

ScientificFloat operator+(const ScientificFloat& a, const ScientificFloat& b) {
    if (ExponentDistance(a.Power(), b.Power()) > 30) return a > b ? a : b;
    bool ok = true;
    const Normalised n = AddParts(a.Prefix(), a.Power(), b.Prefix(), b.Power(), ok);
    if (!ok) throw ArgumentError();
    return ScientificFloat(ScientificFloat::Raw{}, n.prefix, n.power);
}

ScientificFloat operator-(const ScientificFloat& a, const ScientificFloat& b) {
    if (ExponentDistance(a.Power(), b.Power()) > 30) {
        if (a >= b) return a;
        return ScientificFloat(-b.Prefix(), b.Power());
    }
    bool ok = true;
    const Normalised n = AddParts(a.Prefix(), a.Power(), -b.Prefix(), b.Power(), ok);
    if (!ok) throw ArgumentError();
    return ScientificFloat(ScientificFloat::Raw{}, n.prefix, n.power);
}

ScientificFloat operator*(const ScientificFloat& a, const ScientificFloat& b) {
    bool ok = true;
    const Normalised n = MultiplyParts(a.Prefix(), a.Power(), b.Prefix(), b.Power(), ok);
    if (!ok) throw ArgumentError();
    return ScientificFloat(ScientificFloat::Raw{}, n.prefix, n.power);
}

ScientificFloat operator/(const ScientificFloat& a, const ScientificFloat& b) {
    if (a.Prefix() == 0.0f) return ScientificFloat::Zero();
    if (b.Prefix() == 0.0f) throw DivideByZeroError();
    // 1 / (p × 10^e) = (10 / p) × 10^(-e - 1); with the largest dividend exponent and a
    // negative divisor exponent the sum would pass the top, so -1 stands in.
    const int eb = b.Power();
    const int inverse = (a.Power() == IntMax && eb < 0 && eb != IntMin) ? -1 : ~eb;
    bool ok = true;
    const Normalised n = MultiplyParts(a.Prefix(), a.Power(), 10.0f / b.Prefix(), inverse, ok);
    if (!ok) throw ArgumentError();
    return ScientificFloat(ScientificFloat::Raw{}, n.prefix, n.power);
}

ScientificFloat operator%(const ScientificFloat& a, const ScientificFloat& b) {
    ScientificFloat q = a / b;
    if (q.Power() < 0) {
        q.SetPrefix(0.0f);
    } else {
        q.SetPrefix(std::trunc(q.Prefix()));  // only the mantissa, not the whole quotient
    }
    return a - (b * q);
}

// --- Ordering ------------------------------------------------------------------------------

bool operator==(const ScientificFloat& a, const ScientificFloat& b) {
    if (a.SameObject(b)) return true;
    if (a.Prefix() == 0.0f && b.Prefix() == 0.0f) return true;
    return a.Power() == b.Power() && a.Prefix() == b.Prefix();
}

bool operator>(const ScientificFloat& a, const ScientificFloat& b) {
    return a.Power() > b.Power() || (a.Power() == b.Power() && a.Prefix() > b.Prefix());
}

bool operator<(const ScientificFloat& a, const ScientificFloat& b) {
    return a.Power() < b.Power() || (a.Power() == b.Power() && a.Prefix() < b.Prefix());
}

// --- Extensions ----------------------------------------------------------------------------

namespace {

ScientificFloat FromExponential(const detail::ExponentialDigits& e) {
    // The mantissa text "d.dddddd" read as a float: digits / 10^6, both exact in a float,
    // so the division rounds exactly as reading the text would.
    float mantissa = static_cast<float>(e.digits) / 1000000.0f;
    if (e.negative) mantissa = -mantissa;
    return ScientificFloat(mantissa, e.exponent);
}

}  // namespace

ScientificFloat Extensions::Scientify(const Decimal& value) {
    if (value.IsZero()) return ScientificFloat::Zero();
    const detail::UInt128 coefficient = (static_cast<detail::UInt128>(value.high) << 64) | value.low;
    return FromExponential(detail::ToExponentialDigits(coefficient, value.scale, value.negative));
}

ScientificFloat Extensions::Scientify(float value) {
    if (std::fabs(value) <= std::numeric_limits<float>::denorm_min()) return ScientificFloat::Zero();
    detail::ExponentialDigits e;
    if (!detail::ToExponentialDigits(static_cast<double>(value), e)) throw IndexError();
    return FromExponential(e);
}

ScientificFloat Extensions::Scientify(double value) {
    if (std::fabs(value) <= std::numeric_limits<double>::denorm_min()) return ScientificFloat::Zero();
    detail::ExponentialDigits e;
    if (!detail::ToExponentialDigits(value, e)) throw IndexError();
    return FromExponential(e);
}

ScientificFloat Extensions::ParseScientificFloat(std::string_view digits) {
    // The length counts characters as the game's texts do (UTF-16 code units).
    int64_t length = 0;
    for (unsigned char c : digits) {
        if ((c & 0xC0) != 0x80) length += c >= 0xF0 ? 2 : 1;
    }
    float head = 0.0f;
    if (detail::ParseSingle(digits.substr(0, 6), head) != detail::ParseStatus::Ok || digits == "0") {
        return ScientificFloat::Zero();
    }
    // "1e5000" or "NaN" read as a float, but they are no digit string: no mantissa.
    if (!std::isfinite(head)) return ScientificFloat::Zero();
    const int64_t shift = length - 1 < 0 ? 0 : (length - 1 > 5 ? 5 : length - 1);
    const int power = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(length - 1)));
    Normalised n{};
    if (!Normalise(head / Pow10().Float(static_cast<int>(shift)), power, n)) return ScientificFloat::Zero();
    return ScientificFloat(ScientificFloat::Raw{}, n.prefix, n.power);
}

ScientificFloat Extensions::ParseScientificFloatString(std::string_view text) {
    // Split at the letter e (either case): the first two pieces are mantissa and exponent.
    const size_t first = text.find_first_of("eE");
    if (first == std::string_view::npos) throw IndexError();
    const std::string_view mantissaText = text.substr(0, first);
    std::string_view exponentText = text.substr(first + 1);
    const size_t second = exponentText.find_first_of("eE");
    if (second != std::string_view::npos) exponentText = exponentText.substr(0, second);

    float mantissa = 0.0f;
    if (detail::ParseSingle(mantissaText, mantissa) != detail::ParseStatus::Ok) throw FormatError();
    int32_t exponent = 0;
    switch (detail::ParseInt32(exponentText, exponent)) {
        case detail::ParseStatus::Ok:
            break;
        case detail::ParseStatus::Failed:
            throw FormatError();
        case detail::ParseStatus::Overflow:
            throw OverflowError();
    }
    if (mantissa == 0.0f && exponent == 0) return ScientificFloat::Zero();
    return ScientificFloat(mantissa, exponent);
}

ScientificFloat Extensions::Random(const ScientificFloat& value, float min, float max) {
    return value * Scientify(Platform::Random::Range(1.0f - min, 1.0f + max));
}

namespace {

/// Rounds the mantissa to m decimals in single precision. Once the scaled mantissa leaves
/// the float range it is a whole number already and the mantissa stays as it is.
template <class RoundFn>
ScientificFloat RoundMantissa(ScientificFloat value, int digits, RoundFn round) {
    const int64_t magnitude = value.Power() < 0 ? -static_cast<int64_t>(value.Power()) : value.Power();
    const int m = static_cast<int>(digits < magnitude ? digits : magnitude);
    const float scaled = value.Prefix() * Pow10().Float(m);
    const float rounded = round(scaled) * Pow10().Float(-m);
    if (std::isfinite(rounded) || !std::isfinite(value.Prefix())) value.SetPrefix(rounded);
    return value;
}

}  // namespace

ScientificFloat Extensions::Round(ScientificFloat value, int digits) {
    return RoundMantissa(std::move(value), digits, [](float x) { return std::nearbyint(x); });
}

ScientificFloat Extensions::FloorToInt(ScientificFloat value, int digits) {
    return RoundMantissa(std::move(value), digits, [](float x) { return std::floor(x); });
}

namespace {

void AppendPostFix(detail::TextBuffer& out, int power) {
    const int group = power / 3;
    if (group >= 1 && group <= 4) {
        out.Append("kmbt"[group - 1]);
    } else if (group >= 5) {
        // Two letters without wrapping: from group 681 on the first one runs beyond 'z'
        // (its code kept to 16 bits).
        out.AppendUtf16Unit(static_cast<uint16_t>(97 + (group - 5) / 26));
        out.AppendUtf16Unit(static_cast<uint16_t>(97 + (group - 5) % 26));
    }
}

}  // namespace

double Extensions::ToDouble(const ScientificFloat& value) {
    return Pow10().Double(value.Power()) * static_cast<double>(value.Prefix());
}

std::string Extensions::Beautify(const ScientificFloat& value, int decimalPlaces) {
    detail::TextBuffer out;
    if (value.Power() < 3) {
        detail::AppendNumberN0(out, ToDouble(value));
        return out.Str();
    }
    const double scaled = static_cast<double>(value.Prefix() * Pow10().Float(value.Power() % 3));
    // Rounded to three decimals, halves to even; values from 1e16 on are left as they are.
    if (std::fabs(scaled) < 1e16) {
        const double thousandths = std::nearbyint(scaled * 1000.0);
        if (std::fabs(thousandths) < 1e15) {
            detail::AppendCustomDecimalsOfThousandths(
                out, std::signbit(thousandths), static_cast<uint64_t>(std::fabs(thousandths)), decimalPlaces);
        } else {
            detail::AppendCustomDecimals(out, thousandths / 1000.0, decimalPlaces);
        }
    } else {
        detail::AppendCustomDecimals(out, scaled, decimalPlaces);
    }
    AppendPostFix(out, value.Power());
    return out.Str();
}

std::string Extensions::PresentationPostFix(int power) {
    detail::TextBuffer out;
    AppendPostFix(out, power);
    return out.Str();
}

}  // namespace ZephyrNumbers
