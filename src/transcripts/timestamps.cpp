#include "transcripts/timestamps.h"

#include "common/local_time.h"
#include "common/text.h"

namespace tavelin::transcripts {

std::optional<common::date_time> parse_ts_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.find('Z') == std::string_view::npos) return common::parse_iso(text);
    return common::parse_iso(common::replace_all(text, "Z", "+00:00"));
}

std::optional<common::date_time> parse_ts(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return parse_ts_text(value.get_ref<const std::string&>());
}

common::date_time to_local(const common::date_time& t, const common::zone_ptr& tz) {
    if (!tz) return t;
    common::date_time aware = t.offset_us ? t : common::to_machine_local(t);
    return common::to_zone(aware, *tz);
}

std::optional<common::date_time> to_local(const std::optional<common::date_time>& t, const common::zone_ptr& tz) {
    if (!t) return std::nullopt;
    return to_local(*t, tz);
}

std::string hm(const common::date_time& t) { return common::format_hm(t); }

}  // namespace tavelin::transcripts
