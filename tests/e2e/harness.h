// What the end-to-end scenarios need around the real program: the local
// backend on the address the build talks to, a throw-away Windows-like
// profile, and a run of the native program or of Tavelin.exe under Wine.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json_form.h"
#include "common/time.h"
#include "test_support.h"

namespace tavelin::e2e {

namespace fs = std::filesystem;

enum class build { native, windows };
const char* build_name(build b);

// The program of a build, or a French reason why it cannot run here.
struct program {
    fs::path path;
    std::string problem;  // empty when the program can run
};
program program_of(build b);

// A child's exit code and what it wrote.
struct run_result {
    int exit_code = -1;
    std::string out, err;
    long peak_kb = 0;  // the child's peak resident set, its own children's included (ru_maxrss)
};

// The local backend, started on the host and port of the build's server
// URL with a throw-away data folder. The programs under test have that
// address compiled in, so nothing else may listen there.
class backend {
public:
    // Starts it; an empty result, else why it did not start.
    std::string start(const fs::path& data_dir);
    void stop();
    bool running() const { return pid_ > 0; }
    ~backend() { stop(); }

    json get(const std::string& path) const;
    json post(const std::string& path, const json& body) const;
    // The parsed bodies of the requests one function received, oldest first.
    std::vector<json> payloads(const std::string& function) const;

    static std::string base_url();

private:
    pid_t pid_ = -1;
    fs::path data_dir_;
};

// What stands at the Cowork sessions folder's path.
enum class cowork_folder {
    present,  // the folder
    absent,   // nothing: no Claude folder under the roaming profile, no package
    a_file,   // a file in its place: there, and it cannot be listed
};

// A profile (USERPROFILE, LOCALAPPDATA, APPDATA, TEMP) under `root`.
struct profile {
    fs::path root;
    fs::path home() const { return root / "home"; }
    fs::path local_app_data() const { return home() / "AppData" / "Local"; }
    fs::path app_data() const { return home() / "AppData" / "Roaming"; }
    fs::path temp() const { return home() / "Temp"; }
    fs::path install_dir() const { return local_app_data() / "Programs" / "Tavelin"; }
    fs::path cowork_dir() const { return app_data() / "Claude" / "local-agent-mode-sessions"; }
    fs::path log_path(common::civil_day machine_day) const;

    void create(cowork_folder cowork) const;
    void write_identity(const std::string& name, const std::string& email) const;
    // A Claude Code session of two requests over six minutes on `day`.
    void write_code_session(common::civil_day day) const;
    // The same session worked in `cwd` (as the program sees it).
    void write_code_session_in(common::civil_day day, const std::string& cwd) const;
    // A Cowork session of one request over four minutes on `day`, with its descriptor.
    void write_cowork_session(common::civil_day day) const;
};

inline const char* const COMPUTER_NAME = "POSTE-E2E";

// The record of the calls of the server functions in the profile's install
// folder (envois\*.jsonl), line by line, oldest file first; the lines that
// are not JSON objects are passed over, as the program passes them over.
std::vector<json> call_records(const profile& p);

// Checks that every payload each server function received is in the record,
// equal as JSON and in the same order (a push's files by path, size and
// fingerprint), and that the page of what was sent names every request of the
// reports received.
void expect_calls_recorded(const profile& p, const backend& server);

// Runs `Tavelin <option>` of a build in the profile. Under Wine,
// `wine_prefix` gives the run a prefix of its own (by default WINEPREFIX, or
// the project's).
run_result run_program(build b, const profile& p, const std::string& option,
                       const std::optional<fs::path>& wine_prefix = std::nullopt);

// The same left running, its output in `dir` (which it makes), in the
// project's Wine prefix.
class started_command;
std::unique_ptr<started_command> start_program(build b, const profile& p, const std::string& option,
                                               const fs::path& dir);

// The Wine prefix of the project, which scripts/wine-env.sh makes.
fs::path default_wine_prefix();

// Runs a command to its end (at most two minutes) with this process's
// environment, less the variables named in `drop`, plus those of `add`; its
// output goes through files in `dir`.
run_result run_command(const std::vector<std::string>& argv, const std::vector<std::string>& drop,
                       const std::vector<std::pair<std::string, std::string>>& add, const fs::path& dir);

// Waits, at most `seconds`, until `ready` says yes; whether it did. A
// scenario waits for what it then checks (a line in a log, a record), never
// only for a file to exist: a file is there before what is written in it.
template <typename Ready>
bool wait_until(Ready ready, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}
// Waits until the file holds `text` (a whole log line, a record's member).
bool wait_for_text(const fs::path& file, const std::string& text, int seconds = 30);

// A command left running (a program that waits for a click), with the same
// environment rules as run_command; killed with its output kept when the
// test is done with it before it ended.
class started_command {
public:
    started_command(const std::vector<std::string>& argv, const std::vector<std::string>& drop,
                    const std::vector<std::pair<std::string, std::string>>& add, const fs::path& dir);
    ~started_command();
    started_command(const started_command&) = delete;
    started_command& operator=(const started_command&) = delete;
    // Waits for its end, at most `seconds`; exit code -1 and a note on the
    // error output when it had to be killed.
    run_result finish(int seconds);
    // Whether it is still running.
    bool running();
    // What it has written on its standard output so far.
    std::string output() const;

private:
    pid_t pid_ = -1;
    fs::path dir_;
    std::optional<int> code_;
};

// An X server of its own on a free display number (Xvfb, 24-bit colour), for
// the scenarios that show windows; stopped with the object.
class virtual_display {
public:
    // Starts it; empty when it runs, else why not (Xvfb missing...).
    std::string start(int width = 1280, int height = 900);
    ~virtual_display();
    // ":N", the value of DISPLAY.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The folder where the scenarios keep what a person may look at afterwards
// (screenshots): build/native/e2e-output beside the scenarios' program, or
// TAVELIN_E2E_OUTPUT.
fs::path output_dir();

// The backend of the whole run, on the build's address, and the folder
// everything lives in: made by main.
struct shared_state {
    testing_support::temp_dir root;
    backend server;
};
extern shared_state* shared;

// A path as the program of a build sees it (Z:\... under Wine).
std::string path_as_seen(build b, const fs::path& path);

// Today in the report zone, and on the machine's own calendar.
common::civil_day zone_today();
common::civil_day machine_today();

}  // namespace tavelin::e2e
