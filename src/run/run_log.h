// The run log: one file a day in the install directory's logs folder, one
// time-stamped line per message, flushed at once, echoed on the standard output.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "platform/files.h"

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
    platform::file_ptr file_;
};

std::filesystem::path logs_dir();
// The newest run log, or no value.
std::optional<std::filesystem::path> latest_log_path();

}  // namespace tavelin::run
