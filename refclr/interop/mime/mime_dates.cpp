// Date headers: the DateTime a Date header (or a disposition's date) reads as, and the
// header a DateTime value is written as (mime_internal.h).
#include "mime/mime.h"
#include "mime/mime_internal.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/civil_time.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace mime {

namespace {
constexpr int64_t kLargestTicks = 3155378975999999999LL;  // 9999-12-31 23:59:59.9999999
}  // namespace

// A Date header of a DateTime value: a UTC value with the zone +0000; an unspecified or local
// one (the model keeps no offset) as its wall time with -0000, the zone that says none is known.
std::string date_header(int64_t value) { return date_header(value, nullptr); }

std::string date_header(int64_t value, const int64_t* offset_minutes) {
    bool shifted = offset_minutes && civil::kind_of(value) == civil::kUtc;
    civil::Time t = civil::time_of(shifted ? value + *offset_minutes * 60 * civil::kTicksPerSecond : value);
    char zone[8] = "-0000";
    if (civil::kind_of(value) == civil::kUtc) std::snprintf(zone, sizeof zone, "+0000");
    if (shifted) {
        int64_t m = *offset_minutes < 0 ? -*offset_minutes : *offset_minutes;
        std::snprintf(zone, sizeof zone, "%c%02d%02d", *offset_minutes < 0 ? '-' : '+', static_cast<int>(m / 60),
                      static_cast<int>(m % 60));
    }
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %s", civil::kDayNames[t.weekday], static_cast<int>(t.day),
                  civil::kMonthNames[t.month - 1], static_cast<int>(t.year), static_cast<int>(t.hour),
                  static_cast<int>(t.minute), static_cast<int>(t.second), zone);
    return buf;
}

// The DateTime of a Date header ([day,] d mon yyyy hh:mm[:ss] [zone], comments left out; the
// date also as d-mon-yy, a year of two digits as 1969-2068, as Python's email reads them): with
// a known zone the UTC instant; with -0000, no zone or an alphabetic zone of no known meaning
// (RFC 5322 section 4.3: all equivalent to -0000) the wall time of unspecified kind. False
// when the text is no such date or one past the last DateTime (the header is then kept in the
// headers only).
bool date_value(const std::string& raw, int64_t* out, int64_t* offset_minutes) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    for (char ch : raw + " ") {
        if (ch == '(') ++depth;
        if (depth == 0 && (ch == ' ' || ch == '\t' || ch == ',' || ch == '\r' || ch == '\n')) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else if (depth == 0) {
            word += ch;
        }
        if (ch == ')' && depth > 0) --depth;
    }
    std::size_t k = (!words.empty() && std::isalpha(static_cast<unsigned char>(words[0][0]))) ? 1 : 0;
    // the RFC 850 form of the date, d-mon-yy (obsolete, still sent), as its three words
    if (words.size() > k) {
        std::string w = words[k];
        std::size_t d1 = w.find('-'), d2 = d1 == std::string::npos ? d1 : w.find('-', d1 + 1);
        if (d2 != std::string::npos && d1 > 0 && d2 > d1 + 1 && d2 + 1 < w.size()) {
            words[k] = w.substr(0, d1);
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(k) + 1, {w.substr(d1 + 1, d2 - d1 - 1), w.substr(d2 + 1)});
        }
    }
    if (words.size() < k + 4) return false;
    auto number = [](const std::string& w, int64_t* v) {
        if (w.empty() || w.size() > 4) return false;
        *v = 0;
        for (char ch : w) {
            if (ch < '0' || ch > '9') return false;
            *v = *v * 10 + (ch - '0');
        }
        return true;
    };
    civil::Time t{};
    int64_t month = 0;
    for (int64_t m = 0; m < 12; ++m)
        if (same_header(words[k + 1], civil::kMonthNames[m])) month = m + 1;
    if (!number(words[k], &t.day) || !month || !number(words[k + 2], &t.year)) return false;
    if (t.year < 100) t.year += t.year > 68 ? 1900 : 2000;  // a two-digit year, as Python's email reads it
    t.month = month;
    const std::string& clock = words[k + 3];
    std::size_t c1 = clock.find(':'), c2 = clock.find(':', c1 == std::string::npos ? c1 : c1 + 1);
    if (c1 == std::string::npos || !number(clock.substr(0, c1), &t.hour) ||
        !number(clock.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), &t.minute) ||
        (c2 != std::string::npos && !number(clock.substr(c2 + 1), &t.second)))
        return false;
    if (t.year < 1 || t.year > 9999 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60)
        return false;
    if (t.second == 60) t.second = 59;  // a leap second reads as the second before it
    std::string zone = words.size() > k + 4 ? words[k + 4] : "-0000";
    int64_t offset = 0;  // minutes east of UTC
    int kind = civil::kUtc;
    if (zone == "-0000") {
        kind = civil::kUnspecified;
    } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        int64_t hhmm;
        // a zone of 24 hours or more is no zone Python's email reads (its date is none)
        if (!number(zone.substr(1), &hhmm) || hhmm % 100 > 59 || hhmm / 100 > 23) return false;
        offset = (hhmm / 100 * 60 + hhmm % 100) * (zone[0] == '-' ? -1 : 1);
    } else {
        static const struct { const char* name; int64_t hours; } kZones[] = {
            {"ut", 0}, {"utc", 0}, {"gmt", 0}, {"z", 0}, {"ast", -4}, {"adt", -3}, {"est", -5}, {"edt", -4},
            {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
        bool known = false, alphabetic = true;
        for (char ch : zone) alphabetic = alphabetic && std::isalpha(static_cast<unsigned char>(ch));
        for (const auto& z : kZones)
            if (lower(zone) == z.name) {
                offset = z.hours * 60;
                known = true;
            }
        if (!known && !alphabetic) return false;
        if (!known) kind = civil::kUnspecified;
    }
    int64_t days_in_month = civil::days_of(t.month == 12 ? t.year + 1 : t.year, t.month == 12 ? 1 : t.month + 1, 1) -
                            civil::days_of(t.year, t.month, 1);
    if (t.day > days_in_month) return false;
    int64_t value = civil::value_of(t, civil::kUnspecified) - offset * 60 * civil::kTicksPerSecond;
    if (value < 0 || value > kLargestTicks) return false;
    *out = value | (static_cast<int64_t>(kind) << 62);
    if (offset_minutes) *offset_minutes = offset;
    return true;
}

// A date is written only as a text that reads back as it (to the second, the finest a Date
// says): no text does for a year before 100, which readers take for 19xx or 20xx (RFC 5322
// section 4.3, as Python's email reads it), nor for a wall time its zone puts outside the years
// 1 to 9999, so such a value is refused by name rather than written as another date.
bool date_text(int64_t value, const int64_t* offset_minutes, const std::string& what, std::string* out) {
    int64_t ticks = value & civil::kTickMask, back = 0;
    int64_t wall = ticks;
    if (offset_minutes && civil::kind_of(value) == civil::kUtc) wall += *offset_minutes * 60 * civil::kTicksPerSecond;
    bool ok = wall >= 0 && wall <= kLargestTicks;
    if (ok) {
        *out = date_header(value, offset_minutes);
        ok = date_value(*out, &back) && (back & civil::kTickMask) / civil::kTicksPerSecond == ticks / civil::kTicksPerSecond;
    }
    if (!ok)
        raise_managed("NotSupportedException", "The reference managed side does not write " + what +
                                                   " before the year 100 or past 9999 in its zone: no date text "
                                                   "reads back as it.");
    return ok;
}

}  // namespace mime
}  // namespace tarvex_ref
