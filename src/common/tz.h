// IANA time zones, read from the zone files (TZif) built into the program
// (generated from the build machine's tzdata), so that every build, every
// Windows version and a lone copy of the executable reckon days the same way.
// Dates after a file's last listed transition follow the rule string at its end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"

namespace tavelin::common {

// A POSIX-style rule ("EET-2EEST,M3.5.0/3,M10.5.0/4"), offsets east of UTC.
struct zone_rule {
    struct date_rule {
        char kind = 'M';  // 'J' (1-365, no leap day), 'N' (0-365), 'M' (month.week.weekday)
        int day = 0, week = 0, month = 0;
        std::int64_t time_s = 7200;  // local time of the change
    };
    std::int32_t std_offset = 0;
    bool has_dst = false;
    std::int32_t dst_offset = 0;
    date_rule start, end;
};

struct time_zone {
    std::string name;
    std::vector<std::int64_t> transitions;  // UTC seconds, ascending
    std::vector<std::uint8_t> transition_type;
    std::vector<std::int32_t> type_offset;  // UTC offset of each local time type
    std::int32_t before_first = 0;          // offset before the first transition
    std::optional<zone_rule> rule;          // after the last transition
};

using zone_ptr = std::shared_ptr<const time_zone>;

std::optional<zone_rule> parse_zone_rule(std::string_view text);
// Reads one TZif file's bytes; no value when they are not a zone file.
zone_ptr parse_tzif(std::string_view bytes, std::string name);
// The built-in zone `name` (exact, letter case included); no value for a
// name that is no zone.
zone_ptr find_zone(std::string_view name);
// Every built-in zone's name, ascending.
std::vector<std::string_view> zone_names();
// The tzdata release the built-in zones come from ("2025b").
std::string_view zone_data_version();

std::int32_t utc_offset_at(const time_zone& zone, std::int64_t utc_s);
// An aware value brought to the zone's wall clock.
date_time to_zone(const date_time& aware, const time_zone& zone);

}  // namespace tavelin::common
