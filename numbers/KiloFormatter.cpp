#include "numbers/KiloFormatter.h"

#include "numbers/detail/NetFormat.h"

namespace ZephyrNumbers {

namespace {

std::string Kilo(int64_t value, bool withTrillions) {
    detail::TextBuffer out;
    // Work on the magnitude, so the most negative value has a positive counterpart too.
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (magnitude < 10000) {
        // The number with groups; the comma groups come out as points.
        detail::AppendNumberN0(out, value, '.');
        return out.Str();
    }
    if (negative) out.Append('-');
    uint64_t unit = 1000;
    char suffix = 'K';
    if (magnitude >= 1000000000000ull && withTrillions) {
        unit = 1000000000000ull;
        suffix = 'T';
    } else if (magnitude >= 1000000000ull) {
        unit = 1000000000ull;
        suffix = 'B';
    } else if (magnitude >= 1000000ull) {
        unit = 1000000ull;
        suffix = 'M';
    }
    // Exact quotient cut to one decimal: floor(n / unit × 10) / 10.
    const uint64_t tenths = magnitude / (unit / 10);
    out.AppendUnsigned(tenths / 10);
    if (tenths % 10 != 0) {
        out.Append('.');
        out.Append(static_cast<char>('0' + tenths % 10));
    }
    out.Append(suffix);
    return out.Str();
}

}  // namespace

std::string KiloFormatter::KiloFormat(int32_t value) { return Kilo(value, false); }

std::string KiloFormatter::KiloFormat(int64_t value) { return Kilo(value, true); }

float NumberExtensions::Clamp(float value, float edge1, float edge2) {
    const float low = edge1 < edge2 ? edge1 : edge2;
    const float high = edge1 < edge2 ? edge2 : edge1;
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

}  // namespace ZephyrNumbers
