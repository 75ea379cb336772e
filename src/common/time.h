// Days, wall-clock date-times and instants.
//
// A date_time is a wall-clock reading, with the UTC offset in force when it is
// known (an "aware" value) or without one (a "naive" value). Orderings and
// durations use the instant of aware values, so that a change of summer time
// inside an interval adds or removes no hour; days and clock times are those
// of the wall clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavelin::common {

inline constexpr std::int64_t k_us_per_s = 1'000'000;
inline constexpr std::int64_t k_us_per_minute = 60 * k_us_per_s;
inline constexpr std::int64_t k_s_per_day = 86'400;

// A calendar date, as days since 1970-01-01.
struct civil_day {
    std::int64_t days = 0;
    auto operator<=>(const civil_day&) const = default;
};

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
void civil_from_days(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d);

// YYYY-MM-DD, strictly (the form of files, payloads and options).
std::optional<civil_day> parse_day(std::string_view text);
std::string format_day(civil_day day);
civil_day add_days(civil_day day, std::int64_t n);

struct date_time {
    std::int64_t wall_us = 0;               // wall clock, microseconds since 1970-01-01T00:00
    std::optional<std::int64_t> offset_us;  // UTC offset, when known

    std::int64_t instant_us() const { return offset_us ? wall_us - *offset_us : wall_us; }
    civil_day day() const;
};

// Ordering key: the instant of an aware value, the wall clock of a naive one.
inline std::int64_t order_key(const date_time& t) { return t.instant_us(); }

// ISO 8601 date or date-time: extended or basic form, "T" or a space between
// date and time, optional fraction of a second ("." or ",", digits beyond
// microseconds dropped), optional UTC offset (+HH, +HH:MM, +HHMM, with
// optional seconds). A date alone is midnight. "Z" is not read here: the
// callers that accept it replace it first.
std::optional<date_time> parse_iso(std::string_view text);

// HH:MM of the wall clock.
std::string format_hm(const date_time& t);
// YYYY-MM-DDTHH:MM:SS, then .ffffff when the microseconds are not zero.
std::string format_iso_local(const date_time& t);
// YYYY-MM-DD HH:MM:SS.
std::string format_log_stamp(const date_time& t);

std::int64_t floor_div(std::int64_t a, std::int64_t b);

}  // namespace tavelin::common
