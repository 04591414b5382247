// DateTime values and civil times: a value holds ticks of 100 ns since 0001-01-01 in bits 0..61
// and its kind in bits 62..63 (0 unspecified, 1 UTC, 2 local); the calendar is the proleptic
// Gregorian one.
#ifndef TARVEX_REFCLR_CIVIL_TIME_H
#define TARVEX_REFCLR_CIVIL_TIME_H

#include <chrono>
#include <cstdint>

namespace tarvex_ref {
namespace civil {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;
constexpr int64_t kTickMask = 0x3FFFFFFFFFFFFFFFLL;
constexpr int kUnspecified = 0, kUtc = 1, kLocal = 2;

struct Time {
    int64_t year, month, day, hour, minute, second;
    int weekday;  // 0 Sunday .. 6 Saturday
};

// The English day and month names that mail dates are written with: kDayNames[weekday],
// kMonthNames[month - 1].
inline constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline int kind_of(int64_t value) { return static_cast<int>((static_cast<uint64_t>(value) >> 62) & 3); }

// The civil time of a value's ticks (its kind and the part below a second left out).
inline Time time_of(int64_t value) {
    int64_t seconds = (value & kTickMask) / kTicksPerSecond;
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // the 400-year cycle counted from 0000-03-01
    int64_t z = days + 306;
    int64_t era = z / 146097, doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    Time t;
    t.day = doy - (153 * mp + 2) / 5 + 1;
    t.month = mp < 10 ? mp + 3 : mp - 9;
    t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = rest / 3600;
    t.minute = rest / 60 % 60;
    t.second = rest % 60;
    t.weekday = static_cast<int>((days + 1) % 7);  // 0001-01-01 was a Monday
    return t;
}

// Days from 0001-01-01 to year-month-day (month 1..12, year 1..9999).
inline int64_t days_of(int64_t year, int64_t month, int64_t day) {
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = y / 400, yoe = y - era * 400;
    int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 306;
}

// The value of a civil time of the given kind.
inline int64_t value_of(const Time& t, int kind) {
    int64_t ticks = days_of(t.year, t.month, t.day) * kTicksPerDay +
                    ((t.hour * 60 + t.minute) * 60 + t.second) * kTicksPerSecond;
    return ticks | (static_cast<int64_t>(kind) << 62);
}

// The UTC value of the present instant (what a server records as the time it took a message).
inline int64_t utc_now() {
    constexpr int64_t kUnixEpoch = 621355968000000000LL;  // ticks of 1970-01-01 00:00
    auto since = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return (kUnixEpoch + since.count() * 10) | (static_cast<int64_t>(kUtc) << 62);
}

}  // namespace civil
}  // namespace tarvex_ref

#endif
