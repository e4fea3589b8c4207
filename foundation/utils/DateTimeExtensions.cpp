/*
 * Turns Unix timestamps into date-times by adding them to the epoch's tick count, with zero and
 * negative input mapped to the minimum date-time.
 */
#include "foundation/utils/DateTimeExtensions.h"

namespace ZephyrUtils {

using Platform::DateTime;

DateTime DateTimeExtensions::FromUnixTimestamp(int32_t seconds) {
    if (seconds <= 0) return DateTime::MinValue();
    // Widening before the multiplication keeps the product in 64 bits; as a 32-bit product,
    // present-day timestamps would overflow.
    return DateTime(DateTime::UnixEpochTicks)
        .AddTicks(static_cast<int64_t>(seconds) * DateTime::TicksPerSecond);
}

DateTime DateTimeExtensions::FromUnixTimestamp(int64_t milliseconds) {
    if (milliseconds <= 0) return DateTime::MinValue();
    // Past the last representable instant the result stays at the maximum.
    constexpr int64_t maxMilliseconds =
        (DateTime::MaxTicks - DateTime::UnixEpochTicks) / DateTime::TicksPerMillisecond;
    if (milliseconds > maxMilliseconds) return DateTime::MaxValue();
    return DateTime(DateTime::UnixEpochTicks).AddMilliseconds(static_cast<double>(milliseconds));
}

}  // namespace ZephyrUtils
