#include "run/run_state.h"

#include <algorithm>

#include "common/convert.h"
#include "config/config.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "server/client.h"

namespace tavelin::run {

namespace {

std::vector<common::civil_day> unique_sorted(std::vector<common::civil_day> days) {
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

json day_list(const std::vector<common::civil_day>& days) {
    json list = json::array();
    for (const auto& d : unique_sorted(days)) list.push_back(common::format_day(d));
    return list;
}

std::string joined(const std::vector<common::civil_day>& days) {
    std::string s;
    for (const auto& d : days) s += (s.empty() ? "" : ", ") + common::format_day(d);
    return s;
}

// Age in days of a day, on the machine's own calendar.
std::int64_t age(common::civil_day day, common::civil_day today) { return today.days - day.days; }

// State files are replaced whole, through a temporary file: a crash mid-write
// leaves the old content or the new, never a truncated file that would read as
// empty and lose the queued days.
void write_state(const std::filesystem::path& path, const json& record) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    platform::write_file_atomic(path, common::dump_line(record));
}

}  // namespace

std::filesystem::path _retry_queue_path() { return config::install_dir() / "retry_queue.json"; }
std::filesystem::path _last_run_path() { return config::install_dir() / "last_run.json"; }

std::vector<common::civil_day> load_retry_queue() { return load_retry_queue(_retry_queue_path()); }

std::vector<common::civil_day> load_retry_queue(const std::filesystem::path& file) {
    auto data = platform::read_json_file(file, true);
    if (!data) return {};
    const json& days = common::member(*data, "days");
    if (!days.is_array()) return {};
    std::vector<common::civil_day> out;
    common::civil_day today = platform::local_today();
    for (const json& d : days) {
        auto day = common::parse_day(common::as_text(d));
        if (day && age(*day, today) >= 0 && age(*day, today) <= RETRY_MAX_AGE_DAYS) out.push_back(*day);
    }
    return unique_sorted(std::move(out));
}

void save_retry_queue(const std::vector<common::civil_day>& days) {
    json record = json::object();
    record["days"] = day_list(days);
    write_state(_retry_queue_path(), record);
}

json read_last_run() {
    auto data = platform::read_json_file(_last_run_path(), true);
    if (!data || !data->is_object()) return json::object();
    return *data;
}

void write_last_run(common::civil_day target, const std::vector<common::civil_day>& sent,
                    const std::vector<common::civil_day>& failed, bool ok) {
    json record = json::object();
    record["at"] = common::format_iso_local(platform::now_local());
    record["target"] = common::format_day(target);
    record["sent"] = day_list(sent);
    record["failed"] = day_list(failed);
    record["ok"] = ok;
    write_state(_last_run_path(), record);
}

namespace {

// "{state file}.tmp{digits}", or the same followed by ".old".
bool is_state_temporary(std::string_view name) {
    if (common::ends_with(name, ".old")) name.remove_suffix(4);
    for (std::string_view file : STATE_FILE_NAMES) {
        if (name.size() <= file.size() + 4 || name.substr(0, file.size()) != file) continue;
        std::string_view rest = name.substr(file.size());
        if (rest.substr(0, 4) != ".tmp") continue;
        rest.remove_prefix(4);
        return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

}  // namespace

int remove_stale_temporaries() {
    auto entries = platform::list_folder(config::install_dir());
    if (!entries) return 0;
    const std::int64_t before = platform::now_utc_us() - std::int64_t(STALE_TEMPORARY_S) * 1'000'000;
    int removed = 0;
    for (const auto& e : *entries) {
        if (e.is_folder || e.is_link || !is_state_temporary(common::path_text(e.path.filename()))) continue;
        auto info = platform::stat_file(e.path);
        if (!info || info->mtime_us >= before) continue;
        std::error_code ec;
        if (std::filesystem::remove(e.path, ec)) ++removed;
    }
    return removed;
}

namespace {

// The days an answer of get-trend lists as recorded; throws when it cannot be read.
std::set<std::string> recorded_days_of(const json& answer) {
    std::set<std::string> recorded;
    if (!answer.is_object()) throw server::call_error("réponse inattendue de get-trend (pas un objet JSON)");
    const json& days = common::member(answer, "days");
    if (!common::truthy(days)) return recorded;
    if (!days.is_array()) throw server::call_error("réponse inattendue de get-trend (days n'est pas une liste)");
    for (const json& d : days) {
        if (!d.is_object()) throw server::call_error("réponse inattendue de get-trend (élément qui n'est pas un objet)");
        const json& date = common::member(d, "report_date");
        if (common::truthy(date)) recorded.insert(common::as_text(date));
    }
    return recorded;
}

}  // namespace

std::set<std::string> fetch_recorded_days(const config::settings& cfg, const common::log_fn& log, int limit) {
    if (cfg.collaborator.empty()) return {};
    json payload = json::object();
    payload["collaborator"] = cfg.collaborator;
    payload["limit"] = limit;
    server::call_note note;
    note.judge = [](const json& answer) {
        recorded_days_of(answer);
        return server::answer_taken::accepted;
    };
    note.log = log;
    return recorded_days_of(server::_post_json(cfg.trend_function_url, cfg.supabase_key, payload, server::TREND_TIMEOUT_S, note));
}

run_plan days_to_process(common::civil_day target, const common::log_fn& log, const config::settings& cfg) {
    std::vector<common::civil_day> pending = load_retry_queue();

    // Days skipped since the last run's target (the PC was off), if recent.
    json last = read_last_run();
    const json& last_target = common::member(last, "target");
    if (common::truthy(last_target)) {
        if (auto previous = common::parse_day(common::as_text(last_target))) {
            common::civil_day today = platform::local_today();
            // Only the last week can qualify, however old the last target.
            common::civil_day from = std::max(common::add_days(*previous, 1), common::add_days(today, -RETRY_MAX_AGE_DAYS));
            for (auto d = from; d < target; d = common::add_days(d, 1)) pending.push_back(d);
        }
    }
    pending = unique_sorted(std::move(pending));
    pending.erase(std::remove(pending.begin(), pending.end(), target), pending.end());

    if (!pending.empty()) {
        try {
            std::set<std::string> recorded = fetch_recorded_days(cfg, log);
            std::vector<common::civil_day> removed, kept;
            for (const auto& d : pending) (recorded.count(common::format_day(d)) ? removed : kept).push_back(d);
            if (!removed.empty())
                common::log_line(log, "  [rattrapage] deja enregistre(s) cote serveur, retire(s) de la file (pas de doublon) : " +
                                          joined(removed));
            pending = kept;
        } catch (const std::exception& e) {
            common::log_line(log, std::string("  [rattrapage] verification serveur impossible (") + e.what() +
                                      ") -> file conservee.");
        }
    }

    run_plan plan;
    std::size_t keep_from = pending.size() > RETRY_PER_RUN ? pending.size() - RETRY_PER_RUN : 0;
    plan.deferred.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(keep_from));
    plan.days.assign(pending.begin() + static_cast<std::ptrdiff_t>(keep_from), pending.end());
    if (!plan.days.empty()) {
        std::string line = "  [rattrapage] jour(s) à renvoyer : " + joined(plan.days);
        if (!plan.deferred.empty())
            line += " (+" + std::to_string(plan.deferred.size()) + " reporté(s) au prochain run)";
        common::log_line(log, line);
    }
    plan.days.push_back(target);
    return plan;
}

}  // namespace tavelin::run
