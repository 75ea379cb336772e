/*
 * Reads TZif zone data and POSIX-style rule strings, and answers which UTC offset a zone has at a
 * given instant. parse_tzif fills the transition table and hands the footer to parse_zone_rule;
 * utc_offset_at searches that table, and goes to the rule for instants from the last transition
 * on. The small text readers share a position that moves forward as they consume input, and their
 * callers give up at the first failure.
 */
#include "common/tz.h"

#include <algorithm>


namespace tavelin::common {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]hh[:mm[:ss]], hours up to 167; seconds.
bool read_hms(std::string_view s, std::size_t& pos, std::int64_t& seconds) {
    int sign = 1;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        if (s[pos] == '-') sign = -1;
        ++pos;
    }
    std::int64_t parts[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            // Minutes and seconds are optional and stay 0 when left out, but a colon must be
            // followed by digits. The sign covers the whole value: "-1:30" is -5400 seconds.
            if (pos >= s.size() || s[pos] != ':') break;
            ++pos;
        }
        std::size_t start = pos;
        std::int64_t v = 0;
        while (pos < s.size() && is_digit(s[pos]) && pos - start < 3) v = v * 10 + (s[pos++] - '0');
        if (pos == start) return false;
        parts[k] = v;
    }
    if (parts[0] > 167 || parts[1] > 59 || parts[2] > 59) return false;
    seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return true;
}

bool read_name(std::string_view s, std::size_t& pos) {
    if (pos < s.size() && s[pos] == '<') {
        std::size_t close = s.find('>', pos);
        // At least three characters must stand between the angle brackets, as for a bare name: in
        // "<+03>" the distance is exactly 4.
        if (close == std::string_view::npos || close - pos < 4) return false;
        pos = close + 1;
        return true;
    }
    std::size_t start = pos;
    while (pos < s.size() && ((s[pos] >= 'A' && s[pos] <= 'Z') || (s[pos] >= 'a' && s[pos] <= 'z'))) ++pos;
    return pos - start >= 3;
}

bool read_int(std::string_view s, std::size_t& pos, int& value, int lo, int hi) {
    std::size_t start = pos;
    std::int64_t v = 0;
    while (pos < s.size() && is_digit(s[pos]) && pos - start < 4) v = v * 10 + (s[pos++] - '0');
    if (pos == start || v < lo || v > hi) return false;
    value = static_cast<int>(v);
    return true;
}

bool read_date_rule(std::string_view s, std::size_t& pos, zone_rule::date_rule& r) {
    if (pos < s.size() && s[pos] == 'M') {
        r.kind = 'M';
        ++pos;
        if (!read_int(s, pos, r.month, 1, 12)) return false;
        if (pos >= s.size() || s[pos++] != '.') return false;
        if (!read_int(s, pos, r.week, 1, 5)) return false;
        if (pos >= s.size() || s[pos++] != '.') return false;
        if (!read_int(s, pos, r.day, 0, 6)) return false;
    } else if (pos < s.size() && s[pos] == 'J') {
        r.kind = 'J';
        ++pos;
        if (!read_int(s, pos, r.day, 1, 365)) return false;
    } else {
        r.kind = 'N';
        if (!read_int(s, pos, r.day, 0, 365)) return false;
    }
    // A rule without a "/" part changes at 02:00 local time. The field is set again here, so no
    // earlier value survives.
    r.time_s = 7200;
    if (pos < s.size() && s[pos] == '/') {
        ++pos;
        if (!read_hms(s, pos, r.time_s)) return false;
    }
    return true;
}

// UTC seconds of the local midnight-based change described by r in year y,
// for a wall clock at `offset`.
std::int64_t change_utc(const zone_rule::date_rule& r, std::int64_t y, std::int32_t offset) {
    std::int64_t days;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (r.kind == 'J') {
        // The J form never counts 29 February, so day 60 is 1 March in every year; leap years need
        // one more day from there on.
        days = days_from_civil(y, 1, 1) + r.day - 1 + (leap && r.day >= 60 ? 1 : 0);
    } else if (r.kind == 'N') {
        // The N form counts from 0 and includes the leap day: 59 is 29 February in a leap year and
        // 1 March otherwise.
        days = days_from_civil(y, 1, 1) + r.day;
    } else {
        std::int64_t first = days_from_civil(y, static_cast<unsigned>(r.month), 1);
        // Sunday is 0. The second modulo brings the negative remainders of days before 1970 back
        // into 0 to 6.
        int weekday_first = static_cast<int>(((first + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
        // First matching weekday of the month, then whole weeks. For M3.5.0 in 2024, 1 March is a
        // Friday (5), so dom is 1 + 2 + 28 = 31.
        std::int64_t dom = 1 + (r.day - weekday_first + 7) % 7 + (r.week - 1) * 7;
        static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Week 5 means the last such weekday, so a day past the month's end steps back a week:
        // M10.5.0 in 2024 first gives 34, then 27 October.
        int last = dim[r.month - 1] + (r.month == 2 && leap ? 1 : 0);
        while (dom > last) dom -= 7;
        days = first + dom - 1;
    }
    return days * k_s_per_day + r.time_s - offset;
}

std::int32_t rule_offset_at(const zone_rule& rule, std::int64_t utc_s) {
    if (!rule.has_dst) return rule.std_offset;
    std::int64_t y;
    unsigned m, d;
    // The rule applies per calendar year, taken here on the zone's standard clock rather than in
    // UTC.
    civil_from_days(floor_div(utc_s + rule.std_offset, k_s_per_day), y, m, d);
    // Each change is written in the clock in force just before it, so the start is converted with
    // the standard offset and the end with the daylight one.
    std::int64_t start = change_utc(rule.start, y, rule.std_offset);
    std::int64_t end = change_utc(rule.end, y, rule.dst_offset);
    // South of the equator daylight time runs over the new year and start comes after end; it then
    // applies everywhere except from end up to start.
    bool dst = start < end ? (utc_s >= start && utc_s < end) : !(utc_s >= end && utc_s < start);
    return dst ? rule.dst_offset : rule.std_offset;
}

struct be_reader {
    std::string_view bytes;
    std::size_t pos = 0;
    bool ok = true;
    std::uint64_t read(std::size_t n) {
        // Failure sticks: once a read or skip runs past the end, later ones do nothing and reads
        // give 0. The parser can thus read a run of fields and test ok once.
        if (!ok || pos + n > bytes.size()) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[pos + k]);
        pos += n;
        return v;
    }
    void skip(std::uint64_t n) {
        // Compared with the bytes left rather than added to pos, because n may be a huge total
        // computed from the file's counts.
        if (!ok || n > bytes.size() - pos) {
            ok = false;
            return;
        }
        pos += static_cast<std::size_t>(n);
    }
};

}  // namespace

std::optional<zone_rule> parse_zone_rule(std::string_view s) {
    zone_rule rule;
    std::size_t pos = 0;
    std::int64_t off;
    if (!read_name(s, pos) || !read_hms(s, pos, off)) return std::nullopt;
    // POSIX writes offsets as positive west of Greenwich, the opposite of zone_rule: "EET-2"
    // becomes +7200.
    rule.std_offset = static_cast<std::int32_t>(-off);
    if (pos == s.size()) return rule;
    if (!read_name(s, pos)) return std::nullopt;
    rule.has_dst = true;
    // Daylight time is one hour ahead of standard unless the string gives its own offset.
    rule.dst_offset = rule.std_offset + 3600;
    if (pos < s.size() && s[pos] != ',') {
        if (!read_hms(s, pos, off)) return std::nullopt;
        rule.dst_offset = static_cast<std::int32_t>(-off);
    }
    if (pos == s.size()) {
        // No dates: the POSIX default of the United States' rules.
        rule.start = {'M', 0, 2, 3, 7200};
        // The initialisers follow the field order kind, day, week, month, time: this is the first
        // Sunday of November at 02:00.
        rule.end = {'M', 0, 1, 11, 7200};
        return rule;
    }
    if (s[pos++] != ',' || !read_date_rule(s, pos, rule.start)) return std::nullopt;
    if (pos >= s.size() || s[pos++] != ',' || !read_date_rule(s, pos, rule.end)) return std::nullopt;
    if (pos != s.size()) return std::nullopt;
    return rule;
}

zone_ptr parse_tzif(std::string_view bytes, std::string name) {
    be_reader r{bytes};
    auto header = [&](std::uint64_t counts[6]) {
        if (r.pos + 44 > bytes.size() || bytes.substr(r.pos, 4) != "TZif") return '\0';
        char version = bytes[r.pos + 4];
        // The 44-byte header holds the magic, the version and reserved bytes (20 in all), then six
        // 4-byte counts. A zero version byte is returned as '1', which leaves '\0' free to mean
        // failure.
        r.skip(20);
        for (int k = 0; k < 6; ++k) counts[k] = r.read(4);
        return r.ok ? (version ? version : '1') : '\0';
    };
    std::uint64_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    char version = header(c);
    if (!version) return nullptr;
    std::size_t time_size = 4;
    if (version >= '2') {
        // From version 2 on, the 32-bit block is followed by a second header and the same data
        // with 64-bit times. The first block is skipped whole, and the second header replaces the
        // counts.
        r.skip(c[3] * 4 + c[3] + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0]);
        if (!r.ok || !header(c)) return nullptr;
        time_size = 8;
    }
    const std::uint64_t timecnt = c[3], typecnt = c[4];
    // One type at least is needed for type_offset[0]. The upper limits bound the loops below,
    // which keep running after a failed read.
    if (typecnt == 0 || typecnt > 256 || timecnt > 100000) return nullptr;
    auto zone = std::make_shared<time_zone>();
    zone->name = std::move(name);
    for (std::uint64_t k = 0; k < timecnt; ++k) {
        std::uint64_t v = r.read(time_size);
        // A 4-byte time goes through int32_t so that its sign is kept; otherwise times before 1970
        // would land in the far future.
        zone->transitions.push_back(time_size == 4 ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v));
    }
    for (std::uint64_t k = 0; k < timecnt; ++k) {
        auto idx = static_cast<std::uint8_t>(r.read(1));
        // Checked here so that utc_offset_at can index type_offset without a test of its own.
        if (idx >= typecnt) return nullptr;
        zone->transition_type.push_back(idx);
    }
    for (std::uint64_t k = 0; k < typecnt; ++k) {
        zone->type_offset.push_back(static_cast<std::int32_t>(r.read(4)));
        r.skip(2);  // is-DST flag and abbreviation index
    }
    r.skip(c[5] + c[2] * (time_size + 4) + c[1] + c[0]);
    // The lookup is a binary search, so transitions out of order make the file unusable.
    if (!r.ok || !std::is_sorted(zone->transitions.begin(), zone->transitions.end())) return nullptr;
    zone->before_first = zone->type_offset[0];
    // The footer is a rule string between two newlines. If it is empty or cannot be parsed, the
    // zone simply has no rule and its last offset goes on applying.
    if (version >= '2' && r.pos < bytes.size() && bytes[r.pos] == '\n') {
        std::size_t end = bytes.find('\n', r.pos + 1);
        if (end != std::string_view::npos && end > r.pos + 1)
            zone->rule = parse_zone_rule(bytes.substr(r.pos + 1, end - r.pos - 1));
    }
    return zone;
}

std::int32_t utc_offset_at(const time_zone& zone, std::int64_t utc_s) {
    const auto& tr = zone.transitions;
    if (!tr.empty() && utc_s < tr.front()) return zone.before_first;
    if (tr.empty() || utc_s >= tr.back()) {
        if (zone.rule) return rule_offset_at(*zone.rule, utc_s);
        return tr.empty() ? zone.before_first : zone.type_offset[zone.transition_type.back()];
    }
    // upper_bound finds the first transition strictly later than utc_s, so the one before it is in
    // force, and at the exact second of a change the new offset applies. The tests above guarantee
    // that such a transition exists on both sides.
    auto it = std::upper_bound(tr.begin(), tr.end(), utc_s);
    return zone.type_offset[zone.transition_type[static_cast<std::size_t>(it - tr.begin()) - 1]];
}

date_time to_zone(const date_time& aware, const time_zone& zone) {
    // A value without an offset has its wall clock as its instant, so it is treated as UTC here.
    std::int64_t instant = aware.instant_us();
    std::int64_t offset = static_cast<std::int64_t>(utc_offset_at(zone, floor_div(instant, k_us_per_s))) * k_us_per_s;
    return date_time{instant + offset, offset};
}

}  // namespace tavelin::common
