// A Wine prefix of its own for each scenario (copied from one made once per
// run), with schtasks.exe replaced by a recording program, and a second
// recorder, opener.exe, with which the prefix opens files, folders and
// addresses; and, for the scenarios that show windows, a virtual display of
// its own and a driver that works the windows from inside the same prefix.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/convert.h"
#include "common/json_form.h"
#include "common/text.h"
#include "common/text_case.h"
#include "harness.h"
#include "test_support.h"

namespace tavelin::e2e {

inline const char* const UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelin";
inline const char* const RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

inline fs::path source_dir() { return common::u8path(TAVELIN_SOURCE_DIR); }
inline fs::path windows_bin() { return source_dir() / "build" / "windows" / "bin"; }
// The program built with the tests' two update keys (tests/fixtures/update/equipe-*.pub):
// the windows-keys preset.
inline fs::path keyed_program() { return source_dir() / "build" / "windows-keys" / "bin" / "Tavelin.exe"; }

// The variables of the Wine runs: no display (boxes print "{title}: {text}"),
// no menu entries on the host, process starts traced, and the schtasks.exe
// file of the system folder run rather than Wine's built-in one.
inline std::vector<std::pair<std::string, std::string>> wine_env(const fs::path& prefix) {
    return {{"WINEPREFIX", common::path_text(prefix)},
            {"WINEDEBUG", "-all,trace+process"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d;schtasks.exe=n"}};
}

// What a run wrote on its error output, without Wine's traces.
inline std::string untraced(const std::string& err) {
    std::string out;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(start, end - start);
        if (line.find(":trace:") == std::string::npos) out += line + "\n";
        start = end + 1;
    }
    return out;
}
inline const std::vector<std::string> WINE_DROP = {"DISPLAY", "WAYLAND_DISPLAY", "TV_NO_UI", "TAVELIN_RECORDER_WATCH"};

// This build's Tavelin.exe with its version text `from` replaced by `to`
// (of the same length): a newer-looking release. Empty when the text is not
// in it.
std::string newer_program(const std::string& program, const std::string& from, const std::string& to);

// Publishes on the local backend a release package of version `next` (this
// build, relabelled) and its manifest; the manifest, or an empty object with
// `problem` set.
json publish_release(const std::string& next, std::string& problem);

// The heartbeats the backend received, by collaborator, oldest first.
inline std::vector<std::string> heartbeat_names(const backend& server) {
    std::vector<std::string> names;
    for (const json& p : server.payloads("register-install")) names.push_back(p.value("collaborator", ""));
    return names;
}

// The prefix made once per run; its path, or `problem` says why there is none.
const fs::path& template_prefix(std::string& problem);
void copy_prefix(const fs::path& from, const fs::path& to);

// One scenario's prefix, its user's folders, and the runs in it.
class wine_case {
public:
    explicit wine_case(std::string& problem) : prefix_(dir_.path() / "prefix") {
        const fs::path& tmpl = template_prefix(problem);
        if (!problem.empty()) return;
        copy_prefix(tmpl, prefix_);
        for (const auto& u : fs::directory_iterator(drive_c() / "users"))
            if (u.path().filename() != "Public") home_ = u.path();
        // The recorder stands in for schtasks.exe, as a file of its own.
        const fs::path tool = drive_c() / "windows" / "system32" / "schtasks.exe";
        fs::remove(tool);
        fs::copy_file(windows_bin() / "tavelin_tool_recorder.exe", tool);
        // And for the applications that open files, folders and addresses.
        fs::copy_file(windows_bin() / "tavelin_tool_recorder.exe", system32() / "opener.exe");
        if (home_.empty()) problem = "pas de profil dans le préfixe";
    }
    ~wine_case() { run_command({"wineserver", "-k"}, WINE_DROP, wine_env(prefix_), dir_.path() / "kill"); }

    fs::path drive_c() const { return prefix_ / "drive_c"; }
    fs::path home() const { return home_; }
    fs::path install_dir() const { return home_ / "AppData" / "Local" / "Programs" / "Tavelin"; }
    fs::path legacy_dir() const { return home_ / "AppData" / "Local" / "Tavelin"; }
    // Wine names the folder "StartUp"; Windows, and Wine's own file access,
    // ignore the case.
    fs::path startup_lnk() const {
        fs::path programs = home_ / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs";
        for (const char* name : {"StartUp", "Startup"})
            if (fs::exists(programs / name)) return programs / name / "Tavelin.lnk";
        return programs / "Startup" / "Tavelin.lnk";
    }
    fs::path desktop_lnk() const { return home_ / "Desktop" / "Tavelin.lnk"; }
    // The Start menu's entry.
    fs::path programs_lnk() const {
        return home_ / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Tavelin.lnk";
    }
    fs::path system32() const { return drive_c() / "windows" / "system32"; }

    // A path of the prefix's C: drive as Windows names it.
    std::string win(const fs::path& p) const {
        std::string rel = common::path_text(p.lexically_relative(drive_c()));
        std::replace(rel.begin(), rel.end(), '/', '\\');
        return "C:\\" + rel;
    }

    // The release package unpacked in Downloads, beside the user's own files.
    fs::path unpack_package() const {
        const fs::path pkg = home_ / "Downloads";
        fs::copy_file(windows_bin() / "Tavelin.exe", pkg / "TavelinSetup.exe");
        testing_support::write_text(pkg / "assets" / "logo.png", "\x89PNG logo");
        testing_support::write_text(pkg / "facture.pdf", "%PDF");
        testing_support::write_text(pkg / "photos" / "vacances.jpg", "JPEG");
        return pkg / "TavelinSetup.exe";
    }

    run_result run(const fs::path& program, const std::vector<std::string>& args,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
        std::vector<std::string> argv = {"wine", common::path_text(program)};
        argv.insert(argv.end(), args.begin(), args.end());
        auto vars = variables();
        vars.insert(vars.end(), env.begin(), env.end());
        return run_command(argv, WINE_DROP, vars, dir_.path() / ("run" + std::to_string(++runs_)));
    }

    // The same, left running: a program that shows windows, which the test
    // works meanwhile.
    std::unique_ptr<started_command> start(const fs::path& program, const std::vector<std::string>& args,
                                           std::vector<std::pair<std::string, std::string>> env = {}) {
        std::vector<std::string> argv = {"wine", common::path_text(program)};
        argv.insert(argv.end(), args.begin(), args.end());
        auto vars = variables();
        vars.insert(vars.end(), env.begin(), env.end());
        return std::make_unique<started_command>(argv, WINE_DROP, vars,
                                                 dir_.path() / ("run" + std::to_string(++runs_)));
    }

    // Stops the prefix's Wine server and everything it runs; the next run
    // starts a fresh one, which reads the prefix's settings anew.
    void restart_server() { run_command({"wineserver", "-k"}, WINE_DROP, wine_env(prefix_), dir_.path() / "kill"); }

    // From now on the runs show their windows on this X display (":N").
    void show_on(const std::string& display) { display_ = display; }

    // The value name's type and data, as `reg query` shows them; no value when
    // the key is missing.
    std::optional<std::map<std::string, std::pair<std::string, std::string>>> reg_query(const std::string& key) {
        run_result r = run_command({"wine", "reg", "query", key}, WINE_DROP, variables(),
                                   dir_.path() / ("reg" + std::to_string(++runs_)));
        if (r.exit_code != 0) return std::nullopt;
        std::map<std::string, std::pair<std::string, std::string>> values;
        std::size_t start = 0;
        const std::string& out = r.out;
        while (start < out.size()) {
            std::size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            std::string line = out.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("    ", 0) != 0) continue;
            line = line.substr(4);
            std::size_t a = line.find("    ");
            std::size_t b = a == std::string::npos ? a : line.find("    ", a + 4);
            if (b == std::string::npos) continue;
            values[line.substr(0, a)] = {line.substr(a + 4, b - a - 4), line.substr(b + 4)};
        }
        return values;
    }

    // The recorded calls of a tool of the system folder, oldest first.
    std::vector<json> calls(const std::string& tool = "schtasks") const {
        std::vector<json> out;
        std::string text = testing_support::read_text(system32() / (tool + ".calls.jsonl"));
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) out.push_back(common::parse_json(text.substr(start, end - start), false).value_or(json()));
            start = end + 1;
        }
        return out;
    }
    void forget_calls() const { fs::remove(system32() / "schtasks.calls.jsonl"); }
    // Waits until every process of the prefix has ended (detached ones too).
    void wait_idle() { run_command({"wineserver", "-w"}, WINE_DROP, variables(), dir_.path() / "wait"); }
    void answer(const json& answers) const { testing_support::write_text(system32() / "schtasks.answers.json", answers.dump()); }

private:
    std::vector<std::pair<std::string, std::string>> variables() const {
        auto vars = wine_env(prefix_);
        if (!display_.empty()) vars.emplace_back("DISPLAY", display_);
        return vars;
    }

    testing_support::temp_dir dir_;
    fs::path prefix_;
    fs::path home_;
    std::string display_;
    int runs_ = 0;
};

// The windows of a scenario's runs, worked by tavelin_window_driver.exe from
// inside the scenario's prefix, on its display. Every call waits by polling,
// up to its own time-out; false (or no value) with `problem` set otherwise.
class window_driver {
public:
    // Screenshots go to `shots` (made when needed).
    window_driver(wine_case& c, fs::path shots) : c_(c), shots_(std::move(shots)) {}

    bool wait(const std::string& title, int seconds = 60) { return ok({"wait", title, std::to_string(seconds)}); }
    bool gone(const std::string& title, int seconds = 30) { return ok({"gone", title, std::to_string(seconds)}); }
    // The window, its size and styles, and its controls (class, id, text,
    // rect in the client area, focus, field number for edit fields).
    std::optional<json> read(const std::string& title) {
        run_result r = call({"read", title});
        if (r.exit_code != 0) return std::nullopt;
        return common::parse_json(r.out, false);
    }
    bool set(const std::string& title, int field, const std::string& text) {
        return ok({"set", title, std::to_string(field), text});
    }
    // By its text, or by its id as "#ID" (a box's OK is #1, Yes #6, No #7).
    bool press(const std::string& title, const std::string& button) { return ok({"press", title, button}); }
    bool key(const std::string& title, const std::string& key) { return ok({"key", title, key}); }
    // As the title bar's close button does.
    bool close(const std::string& title) { return ok({"close", title}); }
    // Posts a message to the window (a name: a registered message).
    bool send(const std::string& title, const std::string& message, unsigned long long w = 0, long long l = 0) {
        return ok({"send", title, message, std::to_string(w), std::to_string(l)});
    }
    bool send(const std::string& title, unsigned message, unsigned long long w = 0, long long l = 0) {
        return send(title, std::to_string(message), w, l);
    }
    // Removes the window's notification icon, as an Explorer restart does.
    bool untray(const std::string& title) { return ok({"untray", title}); }
    // The icons of a program file as the shell extracts them: {"count", "big", "small"}.
    std::optional<json> extract(const fs::path& file) {
        run_result r = call({"extract", c_.win(file)});
        if (r.exit_code != 0) return std::nullopt;
        return common::parse_json(r.out, false);
    }
    // A message box's text: its longest static text, with the system's line ends.
    std::optional<std::string> box_text(const std::string& title) {
        auto w = read(title);
        if (!w) return std::nullopt;
        std::string text;
        for (const auto& control : (*w)["controls"])
            if (common::to_lower(control.value("class", "")) == "static" && control.value("text", "").size() > text.size())
                text = control.value("text", "");
        return text;
    }
    // Starts watching the display: every visible top-level window, once, the
    // moment it shows, until the file `stop` exists (the driver's watch
    // action); returns once it watches, or none with `problem` set.
    std::unique_ptr<started_command> watch(const fs::path& stop) {
        auto w = c_.start(windows_bin() / "tavelin_window_driver.exe", {"watch", c_.win(stop)});
        for (int i = 0; i < 600; ++i) {
            if (common::contains(w->output(), "{\"watching\": true}")) return w;
            if (!w->running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        problem = "l'observation de l'écran n'a pas commencé : " + untraced(w->finish(1).err);
        return nullptr;
    }
    // What a watcher saw, once `stop` is made: the windows, each {"title", "class", "ms"}.
    std::vector<json> seen(started_command& watcher, const fs::path& stop) {
        testing_support::write_text(stop, "");
        run_result r = watcher.finish(30);
        if (r.exit_code != 0) problem = untraced(r.err);
        std::vector<json> windows;
        std::size_t start = 0;
        while (start < r.out.size()) {
            std::size_t end = r.out.find('\n', start);
            if (end == std::string::npos) end = r.out.size();
            auto line = common::parse_json(r.out.substr(start, end - start), false);
            if (line && line->contains("title")) windows.push_back(*line);
            start = end + 1;
        }
        return windows;
    }
    // The screen, or one window of it, as shots/NAME.png.
    bool shot(const std::string& name, const std::string& title = "") {
        fs::create_directories(shots_);
        std::vector<std::string> args = {"shot", path_as_seen(build::windows, shots_ / (name + ".png"))};
        if (!title.empty()) args.push_back(title);
        return ok(args);
    }

    std::string problem;

private:
    // Non-ASCII characters travel as backslash-u escapes: Wine turns the
    // arguments into UTF-16 through the host's locale, which may not be UTF-8.
    static std::string ascii(const std::string& text) {
        std::string out;
        for (char16_t unit : common::to_utf16(text)) {
            if (unit < 0x80) {
                out.push_back(static_cast<char>(unit));
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit));
                out += buf;
            }
        }
        return out;
    }
    run_result call(std::vector<std::string> args) {
        for (auto& a : args) a = ascii(a);
        run_result r = c_.run(windows_bin() / "tavelin_window_driver.exe", args);
        if (r.exit_code != 0) problem = untraced(r.err);
        return r;
    }
    bool ok(std::vector<std::string> args) { return call(std::move(args)).exit_code == 0; }

    wine_case& c_;
    fs::path shots_;
};

}  // namespace tavelin::e2e
