// The transcript reader: what one JSON Lines transcript tells about one
// calendar day (activity, genuine requests, a digest, the working folder and
// the tooling used).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_form.h"
#include "common/time.h"
#include "common/tz.h"
#include "transcripts/activity.h"
#include "transcripts/usage.h"

namespace tavelin::transcripts {

inline constexpr std::int64_t MIN_TASK_MIN = 1;
inline constexpr std::size_t PROMPT_PREVIEW_CHARS = 800;
inline constexpr std::size_t MAX_REQUESTS = 60;
inline constexpr std::size_t REQUEST_TEXT_CHARS = 1500;

// What one file yields for one day. The date-times and intervals stay in the
// process; the other fields travel on into tasks and payloads.
struct file_summary {
    std::string source;
    std::string folder;
    std::string cwd;
    common::date_time start_dt;
    common::date_time end_dt;
    std::vector<interval> intervals;
    std::int64_t duration_min = MIN_TASK_MIN;
    std::int64_t n_requests = 0;
    std::string first_prompt;
    std::string all_text;
    json requests = json::array();  // [{"t": "HH:MM", "text": ...}], at most MAX_REQUESTS
    json tools = json::object();    // {"skills", "agents", "mcp", "team_skills"}
    std::size_t secrets_masked = 0;  // in the day's requests and answers; never sent
    day_spend spend;  // what the responses and results whose first line is in this file cost and produced
};

// One pass over a file: its summary for each day, and what its lines of
// those days and the days around them cost and produced (to be put together
// with the other files' before it is counted).
struct file_reading {
    std::vector<std::optional<file_summary>> summaries;
    file_spend spend;
};
file_reading read_file(const std::filesystem::path& path, std::string_view source,
                       const std::vector<common::civil_day>& days, const common::zone_ptr& tz);

// The summary of `path` for `day`, or no value when the file tells nothing
// about that day (unreadable, no activity, or no genuine request).
std::optional<file_summary> process_file(const std::filesystem::path& path, std::string_view source,
                                         common::civil_day day, const common::zone_ptr& tz);

// The same for several days in one pass over the file: one result per day,
// in the order of `days`, each exactly what process_file gives for that day.
std::vector<std::optional<file_summary>> process_file_days(const std::filesystem::path& path,
                                                           std::string_view source,
                                                           const std::vector<common::civil_day>& days,
                                                           const common::zone_ptr& tz);

// The reader's own steps, apart so that their tests can reach them.
std::optional<std::string> extract_text(const json& content);
// The text of a user line without the blocks an editor injects before the
// typed words ("<ide_opened_file>…</ide_opened_file>", "<ide_selection>…").
std::string strip_editor_context(std::string_view text);
std::string _clean_req_text(std::string_view text);
bool is_genuine_prompt(std::optional<std::string_view> text);

}  // namespace tavelin::transcripts
