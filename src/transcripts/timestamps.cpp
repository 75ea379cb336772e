#include "transcripts/timestamps.h"

#include "common/text.h"
#include "platform/local_time.h"

namespace tavelin::transcripts {

namespace {

bool digits_at(std::string_view s, std::size_t at, std::size_t n, int& value) {
    value = 0;
    for (std::size_t k = at; k < at + n; ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        value = value * 10 + (s[k] - '0');
    }
    return true;
}

// The form every transcript line writes, "2025-09-03T00:52:31.217Z", read
// without the general reader; anything else is left to it.
std::optional<common::date_time> parse_usual(std::string_view s) {
    int y, mo, d, h, mi, se;
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' ||
        s[16] != ':' || !digits_at(s, 0, 4, y) || !digits_at(s, 5, 2, mo) || !digits_at(s, 8, 2, d) ||
        !digits_at(s, 11, 2, h) || !digits_at(s, 14, 2, mi) || !digits_at(s, 17, 2, se))
        return std::nullopt;
    static const int dim[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > dim[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 ||
        mi > 59 || se > 59)
        return std::nullopt;
    std::size_t i = 19;
    std::int64_t micro = 0;
    if (i < s.size() && s[i] == '.') {
        std::size_t start = ++i;
        std::int64_t scale = 100000;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            micro += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    common::date_time t;
    t.wall_us = ((common::days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 24 + h) * 60 + mi) *
                    60 * common::k_us_per_s +
                se * common::k_us_per_s + micro;
    if (i == s.size()) return t;
    if (s[i] == 'Z' && i + 1 == s.size()) {
        t.offset_us = 0;
        return t;
    }
    int oh, om;
    if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':' && digits_at(s, i + 1, 2, oh) &&
        digits_at(s, i + 4, 2, om) && oh <= 23 && om <= 59) {
        std::int64_t off = (oh * 60 + om) * 60 * common::k_us_per_s;
        t.offset_us = s[i] == '-' ? -off : off;
        return t;
    }
    return std::nullopt;
}

}  // namespace

std::optional<common::date_time> parse_ts_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (auto usual = parse_usual(text)) return usual;
    if (text.find('Z') == std::string_view::npos) return common::parse_iso(text);
    return common::parse_iso(common::replace_all(text, "Z", "+00:00"));
}

std::optional<common::date_time> parse_ts(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return parse_ts_text(value.get_ref<const std::string&>());
}

common::date_time to_local(const common::date_time& t, const common::zone_ptr& tz) {
    if (!tz) return t;
    common::date_time aware = t.offset_us ? t : platform::to_machine_local(t);
    return common::to_zone(aware, *tz);
}

std::optional<common::date_time> to_local(const std::optional<common::date_time>& t, const common::zone_ptr& tz) {
    if (!t) return std::nullopt;
    return to_local(*t, tz);
}

std::string hm(const common::date_time& t) { return common::format_hm(t); }

}  // namespace tavelin::transcripts
