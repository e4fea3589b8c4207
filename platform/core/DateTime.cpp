/*
 * Converts between tick counts and calendar dates, and between dates and text. FromParts checks
 * the parts and turns them into a day number plus a time of day; Year, Month and Day run the
 * inverse on the whole days in the ticks. Parse walks the text once with a small cursor, picks one
 * of three date forms by the separator after the first number, and leaves the range checks to
 * FromParts.
 */
#include "platform/core/DateTime.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace Platform {

namespace {
// Days since 0001-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms,
// shifted from the 1970 epoch).
constexpr int64_t kDaysFrom0001To1970 = 719162;

// The year is counted from March, so a leap day falls at its end and month lengths follow one
// formula. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
// 135080 - 719468 is 0, and the shift gives 719162.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds down for negative years too, so yoe stays within 0 to 399. An era is 400 years, or
    // 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + kDaysFrom0001To1970;
}

// The inverse of DaysFromCivil, with the same March-based year. Day 719162 gives doe 135080, yoe
// 369, doy 306 and mp 10, which is 1 January; the year 1969 then goes up by one to 1970.
void CivilFromDays(int64_t days0001, int& year, int& month, int& day) {
    const int64_t z = days0001 - kDaysFrom0001To1970 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year does not
    // spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second,
                             int millisecond) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes kDays below.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return MinValue();
    const int monthDays = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
    if (day > monthDays || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        return MinValue();
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return DateTime(days * TicksPerDay + (hour * 3600LL + minute * 60LL + second) * TicksPerSecond +
                    millisecond * TicksPerMillisecond);
}

int DateTime::Year() const {
    int y, m, d;
    CivilFromDays(_ticks / TicksPerDay, y, m, d);
    return y;
}
int DateTime::Month() const {
    int y, m, d;
    CivilFromDays(_ticks / TicksPerDay, y, m, d);
    return m;
}
int DateTime::Day() const {
    int y, m, d;
    CivilFromDays(_ticks / TicksPerDay, y, m, d);
    return d;
}

std::string DateTime::ToInvariantGeneral() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", Month(), Day(), Year(), Hour(), Minute(),
                  Second());
    return buf;
}

std::string DateTime::ToIso8601() const {
    char buf[32];
    // The ticks are UTC, so "Z" is fixed; fractions of a second are dropped.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", Year(), Month(), Day(), Hour(), Minute(),
                  Second());
    return buf;
}

namespace {
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// A small cursor over the text being parsed.
struct Reader {
    std::string_view text;
    size_t at = 0;
    void SkipBlanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    }
    bool Done() const { return at >= text.size(); }
    bool Take(char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Reads up to maxDigits digits and stops there, leaving further digits for the next read.
    // Callers ask for at most seven, so the value fits an int. On failure the cursor is not moved
    // back.
    std::optional<int> Number(size_t minDigits, size_t maxDigits) {
        size_t n = 0;
        int value = 0;
        while (at < text.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(text[at]))) {
            value = value * 10 + (text[at++] - '0');
            ++n;
        }
        if (n < minDigits) return std::nullopt;
        return value;
    }
    std::string_view Word() {
        const size_t start = at;
        while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
        return text.substr(start, at - start);
    }
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int MonthOfName(std::string_view word) {
    for (int m = 0; m < 12; ++m) {
        const std::string_view full = kMonthNames[m];
        // Accepts the full name, exactly its first three letters, or "Sept", in any case. "Dec"
        // gives 12, while "Dece" matches nothing.
        if (EqualsNoCase(word, full) || (word.size() >= 3 && EqualsNoCase(word, full.substr(0, 3))) ||
            (word.size() == 4 && EqualsNoCase(word, "Sept") && m == 8))
            return m + 1;
    }
    return 0;
}

// "HH:mm[:ss[.fff]]" and an optional "Z"; the reader stands after the date.
bool TimeOfDay(Reader& r, int& hour, int& minute, int& second, int& millisecond) {
    r.SkipBlanks();
    // A date without a time is valid; the caller's zeros stay, meaning midnight.
    if (r.Done()) return true;
    auto h = r.Number(1, 2);
    if (!h || !r.Take(':')) return false;
    auto m = r.Number(2, 2);
    if (!m) return false;
    hour = *h;
    minute = *m;
    if (r.Take(':')) {
        auto s = r.Number(2, 2);
        if (!s) return false;
        second = *s;
        if (r.Take('.')) {
            const size_t start = r.at;
            auto f = r.Number(1, 7);
            if (!f) return false;
            // Scales the fraction to milliseconds by its digit count: ".5" becomes 500 and
            // ".1234567" is cut to 123.
            int digits = static_cast<int>(r.at - start), ms = *f;
            while (digits > 3) ms /= 10, --digits;
            while (digits < 3) ms *= 10, ++digits;
            millisecond = ms;
        }
    }
    r.Take('Z');
    r.SkipBlanks();
    // Text left over after the time makes the whole parse fail.
    return r.Done();
}
}  // namespace

std::string DateTime::ToLongDateEnGb() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d %s %04d", Day(), kMonthNames[Month() - 1], Year());
    return buf;
}

std::optional<DateTime> DateTime::Parse(std::string_view text) {
    Reader r{text};
    r.SkipBlanks();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (!r.Done() && std::isalpha(static_cast<unsigned char>(text[r.at]))) {
        // A weekday in front ("Friday, 18 December 2026"): it is not checked against the date.
        r.Word();
        r.Take(',');
        r.SkipBlanks();
    }
    const size_t start = r.at;
    auto first = r.Number(1, 4);
    if (!first) return std::nullopt;
    // Only a four-digit first number followed by '-' is taken as ISO. Take moves the cursor only
    // on a match, so the other forms are still tried from the same place.
    if (r.at - start == 4 && r.Take('-')) {  // ISO 8601
        auto m = r.Number(2, 2);
        if (!m || !r.Take('-')) return std::nullopt;
        auto d = r.Number(2, 2);
        if (!d) return std::nullopt;
        year = *first, month = *m, day = *d;
        // The 'T' is optional; TimeOfDay skips blanks, so "2026-12-18 09:30" reads too.
        r.Take('T');
    } else if (r.Take('/')) {  // invariant "MM/dd/yyyy"
        auto d = r.Number(1, 2);
        if (!d || !r.Take('/')) return std::nullopt;
        auto y = r.Number(4, 4);
        if (!y) return std::nullopt;
        month = *first, day = *d, year = *y;
    } else {  // long date "dd MMMM yyyy"
        r.SkipBlanks();
        // An unknown or missing month name gives 0, which is refused below.
        month = MonthOfName(r.Word());
        r.Take('.');
        r.Take(',');
        r.SkipBlanks();
        auto y = r.Number(4, 4);
        if (!month || !y || *first > 31) return std::nullopt;
        day = *first, year = *y;
    }
    if (!TimeOfDay(r, hour, minute, second, millisecond)) return std::nullopt;
    const DateTime result = FromParts(year, month, day, hour, minute, second, millisecond);
    // FromParts reports a bad part as MinValue(), so that result counts as a failure unless the
    // date read was 0001-01-01 itself. "30 February 2026" gives nothing this way.
    if (result == MinValue() && !(year == 1 && month == 1 && day == 1)) return std::nullopt;
    return result;
}

}  // namespace Platform
