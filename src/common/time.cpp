/*
 * Converts between calendar dates, day counts and microsecond wall-clock readings, and reads and
 * writes their ISO text forms. Parsing goes from digits to a checked date, then to a day count, to
 * which the clock time is added; formatting takes the same path backwards. Divisions that split a
 * time into days or seconds round down through floor_div, so that readings before 1970 keep a
 * clock time between 00:00 and 23:59.
 */
#include "common/time.h"

#include <cstdio>

namespace tavelin::common {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division truncates towards zero, so a non-zero remainder with operands of opposite signs
    // needs one less: -1 / 86400 gives 0, but the day is -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from 1 March, which puts the leap day at the very end; January and
    // February therefore belong to the year before.
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0: 1 March gives (153 * 0 + 2) / 5 + 1 - 1 = 0, and 1
    // April gives 155 / 5 = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day of the era first, so that the division by 365 yields the
    // right year even on the last day of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months 10 and 11 of the March-based year are January and February, which the next line moves
    // into the following calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

namespace {

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
    static const unsigned k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : k[m - 1];
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits at s[pos].
bool read_digits(std::string_view s, std::size_t& pos, std::size_t n, std::int64_t& value) {
    // On failure pos does not move, but value may already have been changed.
    if (pos + n > s.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < n; ++k) {
        char c = s[pos + k];
        if (!digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return true;
}

// Reads the date at the start of s; pos ends after it.
bool read_date(std::string_view s, std::size_t& pos, std::int64_t& days) {
    std::int64_t y, m, d;
    pos = 0;
    if (!read_digits(s, pos, 4, y)) return false;
    // The first hyphen settles the form for the whole date: "2024-03-01" and "20240301" are read,
    // "2024-0301" is refused.
    bool extended = pos < s.size() && s[pos] == '-';
    if (extended) ++pos;
    if (!read_digits(s, pos, 2, m)) return false;
    if (extended) {
        if (pos >= s.size() || s[pos] != '-') return false;
        ++pos;
    }
    if (!read_digits(s, pos, 2, d)) return false;
    // The month is tested before days_in_month is called, since that function indexes its table
    // with it.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, static_cast<unsigned>(m))) return false;
    days = days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    return true;
}

// HH[:MM[:SS[.f]]] or HH[MM[SS[.f]]], the whole of s; microseconds since midnight.
bool read_clock(std::string_view s, std::int64_t& us, std::int64_t max_hour) {
    std::size_t pos = 0;
    std::int64_t h = 0, mi = 0, se = 0, frac = 0;
    if (!read_digits(s, pos, 2, h)) return false;
    bool extended = pos < s.size() && s[pos] == ':';
    int fields = 1;
    while (pos < s.size() && fields < 3) {
        if (extended) {
            // Text that does not continue the extended form ends the loop here, and the check that
            // all of s was used then decides. A colon with no digits after it fails in
            // read_digits.
            if (s[pos] != ':') break;
            ++pos;
        }
        std::int64_t v;
        if (!read_digits(s, pos, 2, v)) return false;
        (fields == 1 ? mi : se) = v;
        ++fields;
    }
    if (pos < s.size() && fields == 3 && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        std::size_t start = pos;
        // The first decimal is worth 100000 microseconds and each further one a tenth of that:
        // ".25" gives 250000. After six digits the scale is 0, and the rest is only skipped.
        std::int64_t scale = 100000;
        while (pos < s.size() && digit(s[pos])) {
            if (scale > 0) {
                frac += (s[pos] - '0') * scale;
                scale /= 10;
            }
            ++pos;
        }
        if (pos == start) return false;
    }
    if (pos != s.size()) return false;
    if (h > max_hour || mi > 59 || se > 59) return false;
    us = ((h * 60 + mi) * 60 + se) * k_us_per_s + frac;
    return true;
}

}  // namespace

std::optional<civil_day> parse_day(std::string_view text) {
    // The length is checked before the hyphens are indexed, and the hyphens rule out the basic
    // form that read_date also accepts.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    std::size_t pos = 0;
    std::int64_t days;
    if (!read_date(text, pos, days) || pos != text.size()) return std::nullopt;
    return civil_day{days};
}

std::string format_day(civil_day day) {
    std::int64_t y;
    unsigned m, d;
    civil_from_days(day.days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

civil_day add_days(civil_day day, std::int64_t n) { return civil_day{day.days + n}; }

civil_day date_time::day() const { return civil_day{floor_div(wall_us, k_s_per_day * k_us_per_s)}; }

std::optional<date_time> parse_iso(std::string_view s) {
    std::size_t pos = 0;
    std::int64_t days;
    if (!read_date(s, pos, days)) return std::nullopt;
    date_time t;
    t.wall_us = days * k_s_per_day * k_us_per_s;
    if (pos == s.size()) return t;
    if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
    std::string_view rest = s.substr(pos + 1);
    // Only the part after the date is searched, so the date's own hyphens are not taken for an
    // offset sign. Without a sign, substr(0, npos) gives the whole clock.
    std::size_t sign = rest.find_first_of("+-");
    std::int64_t clock_us;
    if (!read_clock(rest.substr(0, sign), clock_us, 23)) return std::nullopt;
    t.wall_us += clock_us;
    if (sign != std::string_view::npos) {
        std::int64_t off;
        if (!read_clock(rest.substr(sign + 1), off, 23)) return std::nullopt;
        // wall_us stays as written; the offset is only stored beside it. "-05:00" gives
        // -18000000000 microseconds, which instant_us subtracts.
        t.offset_us = rest[sign] == '-' ? -off : off;
    }
    return t;
}

std::string format_hm(const date_time& t) {
    // day() rounds down, so this is never negative: a wall_us of -1 is day -1 with 86399999999
    // microseconds, shown as 23:59.
    std::int64_t us_of_day = t.wall_us - t.day().days * k_s_per_day * k_us_per_s;
    std::int64_t minutes = us_of_day / k_us_per_minute;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
    return buf;
}

namespace {

std::string format_date_clock(const date_time& t, char sep) {
    civil_day day = t.day();
    std::int64_t us_of_day = t.wall_us - day.days * k_s_per_day * k_us_per_s;
    std::int64_t secs = us_of_day / k_us_per_s;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%c%02d:%02d:%02d", format_day(day).c_str(), sep, static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

}  // namespace

std::string format_iso_local(const date_time& t) {
    std::string out = format_date_clock(t, 'T');
    // Rounding down keeps the fraction within 0 to 999999 before 1970 too: -1 gives 999999.
    std::int64_t micro = t.wall_us - floor_div(t.wall_us, k_us_per_s) * k_us_per_s;
    if (micro) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%06d", static_cast<int>(micro));
        out += buf;
    }
    return out;
}

std::string format_log_stamp(const date_time& t) { return format_date_clock(t, ' '); }

}  // namespace tavelin::common
