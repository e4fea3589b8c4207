// Fuzzes both number parsers with arbitrary text, and everything a parsed number can be
// put through: only the errors the number types document may come out, and whatever
// ToString writes must read back as the same number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "numbers/KiloFormatter.h"
#include "numbers/ScientificFloat.h"

using namespace ZephyrNumbers;

namespace {

bool SameNumber(const ScientificFloat& a, const ScientificFloat& b) {
    return a.Power() == b.Power() &&
           (a.Prefix() == b.Prefix() || (std::isnan(a.Prefix()) && std::isnan(b.Prefix())));
}

void Exercise(const ScientificFloat& v, const ScientificFloat& other) {
    (void)Extensions::Beautify(v, 2);
    (void)Extensions::Beautify(v, static_cast<int>(v.Power() % 7));
    (void)Extensions::ToDouble(v);
    (void)static_cast<uint64_t>(v);
    // Round trip: a finite mantissa (normalised by construction) reads back unchanged.
    if (std::isfinite(v.Prefix())) {
        const ScientificFloat back = Extensions::ParseScientificFloatString(v.ToString());
        if (!SameNumber(back, v)) std::abort();
    }
    try {
        (void)(v + other);
        (void)(v - other);
        (void)(v * other);
        (void)(v / other);
        (void)(v % other);
    } catch (const ArgumentError&) {
    } catch (const DivideByZeroError&) {
    }
    ScientificFloat rounded = v.Clone();
    Extensions::Round(rounded, 3);
    Extensions::FloorToInt(rounded, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const ScientificFloat digits = Extensions::ParseScientificFloat(text);  // never throws
    Exercise(digits, ScientificFloat(3.0f, 2));

    try {
        const ScientificFloat parsed = Extensions::ParseScientificFloatString(text);
        Exercise(parsed, digits);
        Exercise(digits, parsed);
    } catch (const NumberError&) {
        // IndexError, FormatError, OverflowError or ArgumentError: documented outcomes.
    }

    if (size >= 8) {
        int64_t n = 0;
        std::memcpy(&n, data, sizeof n);
        (void)KiloFormatter::KiloFormat(n);
        (void)KiloFormatter::KiloFormat(static_cast<int32_t>(n));
    }
    return 0;
}
