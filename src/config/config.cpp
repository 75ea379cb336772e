#include "config/config.h"

#include <build_settings.h>

#include "common/convert.h"
#include "common/text.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace tavelin::config {

namespace {

// Written in place: the address is a host followed by a path.
void set_url(std::string& url, const char* host, const char* path) {
    url.assign(host);
    url.append(path);
}

void at_function(function_url& f) {
    set_url(f.url, build::backend_url, "/functions/v1/");
    f.url.append(f.name);
}

settings make_config() {
    settings c;
    c.recipient = build::recipient;
    at_function(c.report_function_url);
    at_function(c.install_function_url);
    at_function(c.summarize_function_url);
    at_function(c.settings_function_url);
    at_function(c.trend_function_url);
    at_function(c.deliverables_function_url);
    at_function(c.challenges_function_url);
    at_function(c.push_function_url);
    set_url(c.version_url, build::dashboard_url, "/version.json");
    c.supabase_key = build::supabase_key;
    c.timezone = "Europe/Sofia";
    c.days = 1;
    c.report_day_offset = 1;
    c.min_minutes = DEFAULT_MIN_MINUTES;
    c.schedule_time = "12:00";
    // Empty: the work-folder tree lies in its default place.
    c.work_root = "";
    c.task_name = "TavelinQuotidien";
    c.install_dirname = "Tavelin";
    c.app_version = APP_VERSION;
    return c;
}

std::filesystem::path install_base() {
    auto local = platform::profile_env("LOCALAPPDATA");
    if (local && !local->empty()) return common::u8path(*local);
    return common::u8path(platform::profile_env("USERPROFILE").value_or(""));
}

std::filesystem::path dirname_setting() { return common::u8path(CONFIG().install_dirname); }

}  // namespace

const settings& CONFIG() {
    static const settings config = make_config();
    return config;
}

std::filesystem::path app_dir() { return platform::executable_path().parent_path(); }

std::filesystem::path install_dir() { return install_base() / "Programs" / dirname_setting(); }

std::filesystem::path _old_install_dir() { return install_base() / dirname_setting(); }

settings load_config() {
    settings cfg = CONFIG();
    for (const auto& dir : {app_dir(), install_dir(), _old_install_dir()}) {
        auto found = read_identity_file(dir / "config.json");
        if (!found) continue;
        // A value that is not empty replaces the one found before it.
        if (!found->collaborator.empty()) cfg.collaborator = found->collaborator;
        if (!found->collaborator_email.empty()) cfg.collaborator_email = found->collaborator_email;
    }
    return cfg;
}

std::optional<identity> read_identity_file(const std::filesystem::path& file) {
    auto data = platform::read_json_file(file, true);
    if (!data || !data->is_object()) return std::nullopt;
    auto text = [&](const char* key) {
        const json& v = common::member(*data, key);
        return common::truthy(v) ? common::as_text(v) : std::string();
    };
    return identity{text("collaborator"), text("collaborator_email")};
}

std::string write_identity_file(const std::filesystem::path& file, const identity& who) {
    json data = json::object();
    data["collaborator"] = who.collaborator;
    data["collaborator_email"] = who.collaborator_email;
    try {
        platform::write_file_atomic(file, common::dump_indented(data, "\r\n"));
        return "";
    } catch (const platform::file_error& e) {
        return e.what();
    }
}

common::zone_ptr get_tz(const settings& cfg) { return common::find_zone(cfg.timezone); }

std::string reported_collaborator(const settings& cfg) {
    return cfg.collaborator.empty() ? "(inconnu)" : cfg.collaborator;
}

std::string schedule_time_label() { return time_label(CONFIG().schedule_time); }

std::string time_label(std::string_view text) {
    std::string_view s = text;
    auto hours = common::parse_int(common::cp_head(s, 2));
    std::string_view after = s.substr(common::cp_head(s, 3).size());
    auto minutes = common::parse_int(common::cp_head(after, 2));
    if (!hours || !minutes) return std::string(text);
    std::string label = std::to_string(*hours) + " h";
    if (*minutes != 0) {
        std::string mm = std::to_string(*minutes);
        if (*minutes >= 0 && mm.size() < 2) mm = "0" + mm;
        label += " " + mm;
    }
    return label;
}

}  // namespace tavelin::config
