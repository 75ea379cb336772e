// Child processes: run one and wait for it with its output captured, or start
// one that outlives this process.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavelin::platform {

struct process_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct process_output {
    int exit_code = -1;
    std::string out;  // UTF-8 text
    std::string err;  // UTF-8 text
};

// Runs the program (an absolute path) with its arguments, without a console
// window, waits for it and captures its standard output and error. Throws
// process_error when it cannot be started.
process_output run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args);

// How a child that is not waited for stands to the console.
enum class start_mode {
    // No console at all, none shown: a program that outlives this one (the
    // tray, an installer, the identity editor).
    detached,
    // A console of its own that is never shown: a console program (cmd.exe).
    hidden_console,
};

// Starts the program detached and does not wait. `env`: the child's whole
// environment as NAME=VALUE pairs (no value: this process's own); `cwd`: its
// working directory (empty: this process's own); `mode`: what Windows gives it
// (ignored elsewhere). Throws process_error when it cannot start.
void start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::optional<std::vector<std::pair<std::string, std::string>>>& env,
                    const std::filesystem::path& cwd, start_mode mode);

// Ends at once every process whose image file name is `image` (compared
// regardless of case), except this process, and waits a little for them to
// be gone. Returns how many were ended; a system without image names ends none.
int end_processes_named(std::string_view image);

// This process's environment as NAME=VALUE pairs.
std::vector<std::pair<std::string, std::string>> environment();

// The system folder (C:\Windows\System32), where schtasks.exe and cmd.exe are
// started from.
std::filesystem::path system_folder();

}  // namespace tavelin::platform
