// Timestamps of transcripts and of the server, and their day in the
// configured zone.
#pragma once

#include <optional>
#include <string_view>

#include "common/json_form.h"
#include "common/time.h"
#include "common/tz.h"

namespace tavelin::transcripts {

// An ISO 8601 date or date-time, "Z" accepted for UTC (not "z"); no value for
// anything that is not a non-empty readable text.
std::optional<common::date_time> parse_ts(const json& value);
std::optional<common::date_time> parse_ts_text(std::string_view text);

// With a zone: an aware value is brought to the zone; a naive one is first
// taken as the machine's local time. Without a zone, the value stays as read.
std::optional<common::date_time> to_local(const std::optional<common::date_time>& t, const common::zone_ptr& tz);
common::date_time to_local(const common::date_time& t, const common::zone_ptr& tz);

// HH:MM of a date-time.
std::string hm(const common::date_time& t);

}  // namespace tavelin::transcripts
