#include "run/run_log.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "common/convert.h"
#include "common/text.h"
#include "common/text_case.h"
#include "config/config.h"
#include "platform/env.h"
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

}  // namespace

std::filesystem::path logs_dir() { return config::install_dir() / "logs"; }

run_log::run_log() {
    std::error_code ec;
    std::filesystem::create_directories(logs_dir(), ec);
    if (ec)
        throw std::runtime_error("dossier des journaux impossible à créer : " + common::path_text(logs_dir()) + " (" +
                                 ec.message() + ")");
    path_ = logs_dir() / ("run_" + common::format_day(platform::local_today()) + ".log");
    errno = 0;
    file_ = platform::open_for_appending(path_);
    if (!file_)
        throw std::runtime_error("journal impossible à ouvrir : " + common::path_text(path_) +
                                 (errno ? " (" + std::generic_category().message(errno) + ")" : std::string()));
}

run_log::~run_log() = default;

void run_log::write(std::string_view message) {
    std::string line = common::format_log_stamp(platform::now_local()) + "  " + std::string(message);
    std::string file_line = common::replace_all(line, "\n", platform::line_end()) + platform::line_end();
    std::fwrite(file_line.data(), 1, file_line.size(), file_.get());
    std::fflush(file_.get());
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
        if (!common::ends_with(name, ".log")) continue;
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

}  // namespace tavelin::run
