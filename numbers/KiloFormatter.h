#pragma once
// Short texts for whole numbers (coin and score texts): 9.999, 12.3K, 3M, 2.1B, 5T.

#include <cstdint>
#include <string>

namespace ZephyrNumbers {

class KiloFormatter {
public:
    /// Below 10 000 in magnitude the number with its groups separated by '.' ("9.999",
    /// "-500"); above, thousands "K", millions "M", billions "B" with one decimal cut (not
    /// rounded) and shown only when not 0 ("999.9K", "10K"). Negatives get a leading '-'.
    /// No heap use beyond the returned string.
    static std::string KiloFormat(int32_t value);
    /// The same with trillions "T" from 10^12 on.
    static std::string KiloFormat(int64_t value);
};

class NumberExtensions {
public:
    /// `value` limited to the range between the smaller and the larger edge, in either order.
    static float Clamp(float value, float edge1, float edge2);
};

}  // namespace ZephyrNumbers
