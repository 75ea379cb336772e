#include "server/call_record.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/convert.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/env.h"
#include "platform/files.h"

namespace tavelin::server {

namespace {

// The tray's threads may call the server at the same time: their lines go
// in one after the other.
std::mutex g_writing;

std::filesystem::path file_of(common::civil_day day) { return sent_dir() / (common::format_day(day) + ".jsonl"); }

// Whether the file ends in the middle of a line: the end of a record that a
// power failure cut. The next record then starts on a line of its own.
bool ends_mid_line(const std::filesystem::path& file) {
    platform::file_ptr f = platform::open_for_reading(file);
    if (!f || std::fseek(f.get(), -1, SEEK_END) != 0) return false;
    int last = std::fgetc(f.get());
    return last != EOF && last != '\n';
}

}  // namespace

std::string failure_result(const std::string& reason) { return "echec : " + reason; }

std::filesystem::path sent_dir() { return config::install_dir() / SENT_DIR; }

json call_record(const common::date_time& at, const std::string& function, const std::string& day,
                 const std::string& result, const json& content) {
    json r = json::object();
    r["le"] = common::format_iso_local(at);
    r["fonction"] = function;
    r["jour"] = day.empty() ? json() : json(day);
    r["resultat"] = result;
    r["contenu"] = content;
    return r;
}

void append_call_record(const json& record, const common::log_fn& log) {
    try {
        auto day = common::parse_day(common::text_of(common::member(record, "le")).substr(0, 10));
        if (!day) throw std::runtime_error("date de l'envoi illisible");
        std::string line = common::dump_line(record) + platform::line_end();
        const std::filesystem::path file = file_of(*day);
        std::lock_guard<std::mutex> lock(g_writing);
        std::error_code ec;
        std::filesystem::create_directories(platform::os_path(sent_dir()), ec);
        if (ec) throw std::runtime_error("dossier impossible à créer : " + common::path_text(sent_dir()) + " (" + ec.message() + ")");
        if (ends_mid_line(file)) line = platform::line_end() + line;
        // One write for the whole line, so that no other writer's line, of
        // this process or another, can fall inside it.
        if (std::string why = platform::append_to_file(file, line); !why.empty())
            throw std::runtime_error("écriture impossible dans " + common::path_text(file) + " (" + why + ")");
    } catch (const std::exception& e) {
        common::log_line(log, std::string("  [envois] journal non écrit : ") + e.what());
    }
}

call_records read_call_record_files(common::civil_day today) {
    call_records read;
    for (auto day = common::add_days(today, -SENT_KEEP_DAYS); day <= today; day = common::add_days(day, 1)) {
        const std::filesystem::path file = file_of(day);
        auto text = platform::read_file(file);
        if (!text) {
            if (platform::kind_of(file) != platform::path_kind::missing) ++read.unread[day].unreadable;
            continue;
        }
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos) end = text->size();
            std::string_view line = common::trim(std::string_view(*text).substr(start, end - start));
            start = end + 1;
            if (line.empty()) continue;
            if (line.size() > MAX_RECORD_LINE_BYTES) {
                read.unread[day].too_large.push_back(line.size());
                continue;
            }
            auto record = common::parse_json(line, false);
            if (record && record->is_object())
                read.records.push_back(std::move(*record));
            else
                ++read.unread[day].unreadable;
        }
    }
    return read;
}

std::vector<json> read_call_records(common::civil_day today) { return read_call_record_files(today).records; }

int prune_call_records(common::civil_day today) {
    auto entries = platform::list_folder(sent_dir());
    if (!entries) return 0;
    const common::civil_day oldest = common::add_days(today, -SENT_KEEP_DAYS);
    int removed = 0;
    for (const auto& e : *entries) {
        if (e.is_folder || e.is_link) continue;
        std::string name = common::path_text(e.path.filename());
        if (name.size() != 16 || !common::ends_with(name, ".jsonl")) continue;
        auto day = common::parse_day(name.substr(0, 10));
        if (!day || *day >= oldest) continue;
        std::error_code ec;
        if (std::filesystem::remove(platform::os_path(e.path), ec)) ++removed;
    }
    return removed;
}

}  // namespace tavelin::server
