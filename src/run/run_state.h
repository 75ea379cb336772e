// Which days a run must send, and the two state files that carry that
// decision from one run to the next: the catch-up queue and the last-run record.
#pragma once

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_form.h"
#include "common/log.h"
#include "config/settings.h"
#include "common/time.h"

namespace tavelin::run {

inline constexpr int RETRY_MAX_AGE_DAYS = 7;
inline constexpr std::size_t RETRY_PER_RUN = 3;
inline constexpr int RECORDED_DAYS_LIMIT = 31;

std::filesystem::path _retry_queue_path();
std::filesystem::path _last_run_path();

// Queued days within the age window, unique and ascending (of the install
// directory's queue, or of another queue file).
std::vector<common::civil_day> load_retry_queue();
std::vector<common::civil_day> load_retry_queue(const std::filesystem::path& file);
// Both writers throw platform::file_error when the file cannot be written:
// a day that is not in the queue must not be taken for queued.
void save_retry_queue(const std::vector<common::civil_day>& days);
// The record, or an empty object.
json read_last_run();
void write_last_run(common::civil_day target, const std::vector<common::civil_day>& sent,
                    const std::vector<common::civil_day>& failed, bool ok);

// The files of the install directory that are replaced through a temporary
// file beside them ("{name}.tmp{digits}", moved aside as "….old" while an
// open file is replaced).
inline constexpr std::array<std::string_view, 7> STATE_FILE_NAMES = {
    "retry_queue.json", "last_run.json", "update_attempt.json", "update_snooze.json",
    "notify_seen.json", "config.json",   "task.xml"};
// A temporary older than this is no write in progress any more.
inline constexpr int STALE_TEMPORARY_S = 60;

// Removes the temporaries of the state files that a killed process left in
// the install directory, by their name only, when older than a minute; how
// many were removed.
int remove_stale_temporaries();

// The days the server already holds for the collaborator; throws when the call fails.
std::set<std::string> fetch_recorded_days(const config::settings& cfg, const common::log_fn& log = {},
                                          int limit = RECORDED_DAYS_LIMIT);

struct run_plan {
    std::vector<common::civil_day> days;      // catch-up days ascending, then the target
    std::vector<common::civil_day> deferred;  // catch-up days left for a later run
};
run_plan days_to_process(common::civil_day target, const common::log_fn& log, const config::settings& cfg);

}  // namespace tavelin::run
