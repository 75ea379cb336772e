#include "common/french_time.h"

#include <cstdio>

namespace tavelin::common {

namespace {

std::string two(long long n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02lld", n);
    return buf;
}

constexpr const char* WEEKDAYS[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
constexpr const char* MONTHS[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                  "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

}  // namespace

std::string french_minutes(long long minutes) {
    if (minutes >= 60) return std::to_string(minutes / 60) + " h " + two(minutes % 60) + " min";
    return std::to_string(minutes) + " min";
}

std::string french_day_month(civil_day day) {
    const std::string d = format_day(day);
    return d.substr(8, 2) + "/" + d.substr(5, 2);
}

std::string french_date_time(const date_time& t) {
    return french_day_month(t.day()) + "/" + format_day(t.day()).substr(0, 4) + " à " + format_hm(t);
}

std::string french_long_day(civil_day day) {
    std::int64_t y;
    unsigned m, d;
    civil_from_days(day.days, y, m, d);
    // 1 January 1970 was a Thursday.
    const std::int64_t weekday = ((day.days + 3) % 7 + 7) % 7;
    return std::string(WEEKDAYS[weekday]) + " " + (d == 1 ? std::string("1er") : std::to_string(d)) + " " +
           MONTHS[m - 1] + " " + std::to_string(y);
}

}  // namespace tavelin::common
