// The run log: one file a day in the install directory's logs folder, one
// time-stamped line per message, flushed at once, echoed on the standard output.
// And the tray's log, in the same form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"

namespace tavelin::run {

class run_log {
public:
    // Opens (creating the folder) logs/run_YYYY-MM-DD.log of the machine's
    // date for appending; throws when it cannot.
    run_log();
    ~run_log();
    run_log(const run_log&) = delete;
    run_log& operator=(const run_log&) = delete;

    void write(std::string_view message);
    common::log_fn callback();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::filesystem::path logs_dir();
// The newest log of the folder but the tray's own, or no value.
std::optional<std::filesystem::path> latest_log_path();

// The tray's log of the day, beside the run logs: logs/tray_YYYY-MM-DD.log
// of the machine's date. What the tray's boundaries catch is written there,
// since the tray has no console and its failures would reach nobody.
std::filesystem::path tray_log_path();
// Appends one line in the run log's form to the tray's log (the folder is
// made when missing); false when it cannot be written.
bool append_tray_log(std::string_view message) noexcept;

}  // namespace tavelin::run
