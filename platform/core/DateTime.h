#pragma once
// A UTC date and time in ticks (100-nanosecond units since 0001-01-01 00:00:00), the form
// the game persists dates in.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

class DateTime {
public:
    static constexpr int64_t TicksPerSecond = 10'000'000;
    static constexpr int64_t TicksPerMillisecond = 10'000;
    static constexpr int64_t TicksPerDay = 86'400LL * TicksPerSecond;
    /// Ticks of 1970-01-01 00:00:00.
    static constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000LL;
    static constexpr int64_t MaxTicks = 3'155'378'975'999'999'999LL;

    constexpr DateTime() = default;
    constexpr explicit DateTime(int64_t ticks) : _ticks(ticks) {}
    /// From calendar parts; out-of-range parts give MinValue().
    static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int millisecond = 0);
    static constexpr DateTime MinValue() { return DateTime(0); }
    static constexpr DateTime MaxValue() { return DateTime(MaxTicks); }
    static DateTime FromUnixMicroseconds(int64_t micros) { return DateTime(UnixEpochTicks + micros * 10); }

    constexpr int64_t Ticks() const { return _ticks; }
    int64_t ToUnixMilliseconds() const { return (_ticks - UnixEpochTicks) / TicksPerMillisecond; }
    int64_t ToUnixSeconds() const { return (_ticks - UnixEpochTicks) / TicksPerSecond; }

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const { return static_cast<int>((_ticks / (3600 * TicksPerSecond)) % 24); }
    int Minute() const { return static_cast<int>((_ticks / (60 * TicksPerSecond)) % 60); }
    int Second() const { return static_cast<int>((_ticks / TicksPerSecond) % 60); }
    int Millisecond() const { return static_cast<int>((_ticks / TicksPerMillisecond) % 1000); }
    /// 0 = Sunday.
    int DayOfWeek() const { return static_cast<int>((_ticks / TicksPerDay + 1) % 7); }
    DateTime Date() const { return DateTime(_ticks - _ticks % TicksPerDay); }

    DateTime AddTicks(int64_t ticks) const { return DateTime(_ticks + ticks); }
    DateTime AddSeconds(double seconds) const {
        return DateTime(_ticks + static_cast<int64_t>(seconds * TicksPerSecond));
    }
    DateTime AddMilliseconds(double ms) const {
        return DateTime(_ticks + static_cast<int64_t>(ms * TicksPerMillisecond));
    }
    DateTime AddDays(double days) const {
        return DateTime(_ticks + static_cast<int64_t>(days * TicksPerDay));
    }

    /// Invariant-culture general pattern "MM/dd/yyyy HH:mm:ss".
    std::string ToInvariantGeneral() const;
    /// ISO 8601, "2026-12-18T09:30:00Z".
    std::string ToIso8601() const;
    /// The long date of the British English culture: "08 December 2026" (no time of day).
    std::string ToLongDateEnGb() const;
    /// Reads a date (and optional time of day): a long date ("18 December 2026", "8 Dec
    /// 2026", "Friday, 18 December 2026"), ISO 8601 ("2026-12-18", "2026-12-18T09:30:00Z")
    /// or the invariant general form ("12/18/2026 09:30:00"). Nothing for anything else.
    static std::optional<DateTime> Parse(std::string_view text);

    friend constexpr auto operator<=>(DateTime, DateTime) = default;

private:
    int64_t _ticks = 0;
};

}  // namespace Platform
