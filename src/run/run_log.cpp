#include "run/run_log.h"

#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/convert.h"
#include "common/text.h"
#include "common/text_case.h"
#include "config/config.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace tavelin::run {

namespace {

// The same text with every non-ASCII character as "?", for a console that
// cannot show some character.
std::string ascii_only(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(s[i++]);
            continue;
        }
        common::next_cp(s, i);
        out.push_back('?');
    }
    return out;
}

// The line as a log file holds it: time-stamped, with this system's line ends.
std::string file_line(const std::string& line) {
    return common::replace_all(line, "\n", platform::line_end()) + platform::line_end();
}

std::string stamped(std::string_view message) {
    return common::format_log_stamp(platform::now_local()) + "  " + std::string(message);
}

constexpr std::string_view TRAY_LOG_PREFIX = "tray_";

}  // namespace

std::filesystem::path logs_dir() { return config::install_dir() / "logs"; }

run_log::run_log() {
    std::error_code ec;
    std::filesystem::create_directories(logs_dir(), ec);
    if (ec)
        throw std::runtime_error("dossier des journaux impossible à créer : " + common::path_text(logs_dir()) + " (" +
                                 ec.message() + ")");
    path_ = logs_dir() / ("run_" + common::format_day(platform::local_today()) + ".log");
    // Made now, so that a log that cannot be written stops the run before it starts.
    if (std::string why = platform::append_to_file(path_, ""); !why.empty())
        throw std::runtime_error("journal impossible à ouvrir : " + common::path_text(path_) + " (" + why + ")");
}

run_log::~run_log() = default;

void run_log::write(std::string_view message) {
    std::string line = stamped(message);
    // Each line in one write: another run appending to the same log at the
    // same time puts its lines between ours, never inside them.
    platform::append_to_file(path_, file_line(line));
    if (!platform::write_stdout(line + "\n")) platform::write_stdout(ascii_only(line) + "\n");
}

common::log_fn run_log::callback() {
    return [this](const std::string& message) { write(message); };
}

std::optional<std::filesystem::path> latest_log_path() {
    std::error_code ec;
    std::optional<std::filesystem::path> newest;
    std::filesystem::file_time_type newest_time;
    std::filesystem::directory_iterator it(logs_dir(), ec);
    for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string name = common::to_lower(common::path_text(it->path().filename()));
        if (!common::ends_with(name, ".log") || common::starts_with(name, TRAY_LOG_PREFIX)) continue;
        std::error_code time_ec;
        auto t = std::filesystem::last_write_time(it->path(), time_ec);
        if (time_ec || !it->is_regular_file(time_ec)) continue;
        if (!newest || t > newest_time) {
            newest = it->path();
            newest_time = t;
        }
    }
    if (ec) return std::nullopt;
    return newest;
}

std::filesystem::path tray_log_path() {
    return logs_dir() / (std::string(TRAY_LOG_PREFIX) + common::format_day(platform::local_today()) + ".log");
}

bool append_tray_log(std::string_view message) noexcept {
    // The tray's threads write here at the same time.
    static std::mutex writing;
    try {
        const std::string line = file_line(stamped(message));
        std::lock_guard<std::mutex> lock(writing);
        std::error_code ec;
        std::filesystem::create_directories(logs_dir(), ec);
        return platform::append_to_file(tray_log_path(), line).empty();
    } catch (...) {
        return false;  // no memory left for a line: nothing else to say it with
    }
}

}  // namespace tavelin::run
