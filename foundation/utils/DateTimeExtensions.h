#pragma once
// Unix timestamps to UTC date-times. The two forms differ in unit: a 32-bit value is
// seconds, a 64-bit value milliseconds (the GM server time).

#include <cstdint>

#include "platform/core/DateTime.h"

namespace ZephyrUtils {

class DateTimeExtensions {
public:
    /// Seconds since 1970-01-01 UTC; 0 or less gives the minimum date-time.
    static Platform::DateTime FromUnixTimestamp(int32_t seconds);
    /// Milliseconds since 1970-01-01 UTC; 0 or less gives the minimum date-time.
    static Platform::DateTime FromUnixTimestamp(int64_t milliseconds);
};

}  // namespace ZephyrUtils
