/*
 * Runs the tested programs as child processes, gives them a throwaway user profile to work in and
 * reads back what they left there and on a local server. A profile's folders become environment
 * variables, a command line is built for the native or the Wine build, and a child is spawned with
 * its output in files that are read once it ends. The child helpers share one polling wait and end
 * a child that outstays its time, so a hang becomes a result the scenario can report. The server
 * has to be started before its requests can be read, and a virtual display before its name exists.
 * Start-up problems come back as text, empty on success, while a failed server request throws.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <build_settings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/convert.h"
#include "common/text.h"
#include "common/tz.h"
#include "config/config.h"
#include "disclosure/sent_page.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/local_time.h"
#include "test_support.h"
#include "workfolders/deliverable_push.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace tavelin::e2e {

namespace {

using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::write_text;

// A child runs at most this long: a run that hangs fails its scenario
// instead of the whole suite.
constexpr int RUN_TIMEOUT_S = 120;

fs::path source_dir() { return common::u8path(TAVELIN_SOURCE_DIR); }

// A variable that is set but empty counts as unset, so the fallback applies to both.
std::string env_or(const char* name, const std::string& fallback) {
    auto v = platform::get_env(name);
    return v && !v->empty() ? *v : fallback;
}

// This process's environment without the variables named in `drop`.
std::vector<std::string> environment_without(const std::vector<std::string>& drop) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The whole name is compared, so dropping TEMP leaves a variable such as TEMPLATE in
        // place. An entry without an equals sign is taken as a name in full.
        std::string name = entry.substr(0, entry.find('='));
        if (std::find(drop.begin(), drop.end(), name) == drop.end()) out.push_back(entry);
    }
    return out;
}

// The pointers lead into the strings of `v`, so `v` must outlive the result and stay unchanged
// while it is in use. The closing null is how posix_spawnp finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts a child with its output into two files; the child's id, or -1.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as standard input, a child that reads it gets end of file at once instead of
    // waiting on the terminal of the test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto args = c_strings(argv);
    auto vars = c_strings(env);
    pid_t pid = -1;
    // A name without a slash, such as `wine`, is looked up in PATH; one with a slash is used as a
    // path. The call returns an error number rather than setting errno, and the pid means
    // something only when it returns 0.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a child; its exit code, 128 + the signal that ended it, or no
// value when it is still running at the deadline. `peak_kb` receives its peak
// resident set.
std::optional<int> wait_for(pid_t pid, std::chrono::steady_clock::time_point deadline, long* peak_kb = nullptr) {
    // The child is polled before the deadline is looked at, so a deadline of "now" makes one check
    // that doesn't block. backend::start and started_command::running rely on this.
    while (true) {
        int status = 0;
        struct rusage usage {};
        pid_t r = wait4(pid, &status, WNOHANG, &usage);
        // Linux gives ru_maxrss in kilobytes, hence the name of the parameter. It is written only
        // once the child has ended.
        if (r == pid && peak_kb) *peak_kb = usage.ru_maxrss;
        // This call also reaps the child, so its id must not be waited for or signalled
        // afterwards. A child ended by SIGKILL, signal 9, gives 137.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // wait4 fails when the id is no longer a child to wait for, for instance because it was
        // already reaped; the caller then gets -1 as the exit code.
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

run_result run_to_end(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& dir) {
    run_result r;
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    pid_t pid = spawn(std::move(argv), std::move(env), out, err);
    if (pid < 0) {
        r.err = "impossible de démarrer le programme";
        return r;
    }
    auto code = wait_for(pid, std::chrono::steady_clock::now() + std::chrono::seconds(RUN_TIMEOUT_S), &r.peak_kb);
    if (!code) {
        // SIGKILL can't be caught, so the blocking wait that follows ends, and it reaps the child
        // so that no zombie stays behind.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        r.err = "le programme n'a pas fini en " + std::to_string(RUN_TIMEOUT_S) + " s\n";
    }
    // No value means the deadline passed, which gives -1, the same code as a program that could
    // not be started; `err` tells the two apart.
    r.exit_code = code.value_or(-1);
    r.out = platform::read_file(out).value_or("");
    // Appended, so that the timeout message stays ahead of what the child wrote itself.
    r.err += platform::read_file(err).value_or("");
    return r;
}

bool on_path(const std::string& name) {
    std::string path = env_or("PATH", "/usr/bin:/bin");
    // `start` may equal the length, so that an empty last entry is still tried. With
    // "/usr/bin:/bin", 13 characters long, the entries run from 0 to 8 and from 9 to 13; `start`
    // then becomes 14 and the loop ends.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (access((path.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// "http://HOST:PORT" of the build's server URL.
struct host_port {
    std::string host;
    int port = 0;
};
std::optional<host_port> backend_address() {
    std::string url = ::tavelin::build::backend_url;
    const std::string scheme = "http://";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find('/'));
    std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return host_port{rest, 80};
    auto port = common::parse_int(rest.substr(colon + 1));
    if (!port) return std::nullopt;
    return host_port{rest.substr(0, colon), static_cast<int>(*port)};
}

bool something_listens(const host_port& a) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(a.port));
    // inet_pton reads numeric addresses only and resolves no names, so "localhost" is translated
    // by hand.
    inet_pton(AF_INET, a.host == "localhost" ? "127.0.0.1" : a.host.c_str(), &addr.sin_addr);
    bool connected = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return connected;
}

platform::http_headers admin_headers() { return {{"apikey", ::tavelin::build::supabase_key}}; }

// One line of a transcript.
std::string line(const char* type, const std::string& cwd, const json& content, const std::string& at) {
    // dump() without an indent escapes line breaks inside strings, so the record keeps to one line
    // whatever the content holds.
    json l = json::object();
    l["type"] = type;
    l["cwd"] = cwd;
    l["message"] = {{"role", type}, {"content", content}};
    l["timestamp"] = at;
    return l.dump() + "\n";
}

json text_block(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

}  // namespace

const char* build_name(build b) { return b == build::native ? "natif" : "windows"; }

// An empty `problem` means the build can be run; otherwise it is a message for the reader and the
// path is still filled in. For Windows the executable is checked before Wine, so only the first
// obstacle is reported.
program program_of(build b) {
    if (b == build::native) {
        fs::path p = common::u8path(env_or("TAVELIN_E2E_NATIVE", common::path_text(
                                                                       platform::executable_path().parent_path() / "Tavelin")));
        return {p, fs::exists(p) ? "" : common::path_text(p) + " introuvable (construire : scripts/build.sh native)"};
    }
    fs::path p = common::u8path(
        env_or("TAVELIN_E2E_WINDOWS", common::path_text(source_dir() / "build" / "windows" / "bin" / "Tavelin.exe")));
    if (!fs::exists(p)) return {p, common::path_text(p) + " introuvable (construire : scripts/build.sh windows)"};
    if (!on_path("wine")) return {p, "wine introuvable (installer : scripts/setup.sh)"};
    return {p, ""};
}

std::string backend::base_url() { return ::tavelin::build::backend_url; }

std::string backend::start(const fs::path& data_dir) {
    auto address = backend_address();
    // The server is spawned on this machine, so a build whose URL names another host would never
    // talk to it.
    if (!address || (address->host != "127.0.0.1" && address->host != "localhost"))
        return std::string("adresse du serveur de cette construction non locale : ") + ::tavelin::build::backend_url;
    if (something_listens(*address))
        return "le port " + std::to_string(address->port) + " de " + address->host +
               " est déjà pris : les programmes testés y parlent, arrêter le serveur qui l'occupe";
    data_dir_ = data_dir;
    fs::create_directories(data_dir);
    fs::path ready = data_dir.parent_path() / "backend.ready";
    // A ready file left by an earlier run would end the wait below before the new server is
    // listening.
    fs::remove(ready);
    fs::path program = platform::executable_path().parent_path() / "tavelin-devbackend";
    pid_ = spawn(
        {common::path_text(program), "--data", common::path_text(data_dir), "--port", std::to_string(address->port),
         "--key", ::tavelin::build::supabase_key, "--ready-file", common::path_text(ready)},
        environment_without({}), data_dir.parent_path() / "backend.out", data_dir.parent_path() / "backend.err");
    if (pid_ < 0) return common::path_text(program) + " ne démarre pas";
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(ready)) {
        // A single check without waiting: a server that dies at start-up is reported at once with
        // its exit code and its error output, rather than after the full 10 s.
        if (auto code = wait_for(pid_, std::chrono::steady_clock::now()); code) {
            // wait_for has already reaped the process, so the id is cleared to keep stop() from
            // signalling it.
            pid_ = -1;
            return "le serveur local s'est arrêté au démarrage (code " + std::to_string(*code) + ") : " +
                   platform::read_file(data_dir.parent_path() / "backend.err").value_or("");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            return "le serveur local n'a pas démarré en 10 s";
        }
        std::this_thread::sleep_for(20ms);
    }
    return "";
}

void backend::stop() {
    // Does nothing when no server was started or it is already stopped, so calling it twice is
    // harmless.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // The server has 5 s to end by itself after SIGTERM. wait_for reaps it in that case; the
    // branch below does so after the forced kill.
    if (!wait_for(pid_, std::chrono::steady_clock::now() + 5s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// Any status but 200 throws, with the status and body in the message. A body that can't be parsed
// comes back as a null value instead.
json backend::get(const std::string& path) const {
    auto r = platform::http_get(base_url() + path, admin_headers(), testing_support::ADMIN_BOUNDS);
    if (r.status != 200) throw std::runtime_error("GET " + path + " : " + std::to_string(r.status) + " " + r.body);
    return common::parse_json(r.body, false).value_or(json());
}

json backend::post(const std::string& path, const json& body) const {
    auto r = platform::http_post(base_url() + path, admin_headers(), common::dump_line(body), testing_support::ADMIN_BOUNDS);
    if (r.status != 200) throw std::runtime_error("POST " + path + " : " + std::to_string(r.status) + " " + r.body);
    return common::parse_json(r.body, false).value_or(json());
}

std::vector<json> backend::payloads(const std::string& function) const {
    std::vector<json> out;
    // The body inside a record is itself JSON kept as a string, so it is parsed a second time. One
    // that doesn't parse stays in the list as null, which keeps the number and order of the
    // requests.
    for (const json& r : get("/_admin/requests?endpoint=" + function))
        out.push_back(common::parse_json(r["body"].get<std::string>(), false).value_or(json()));
    return out;
}

std::vector<json> call_records(const profile& p) {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code passed in, a folder that doesn't exist gives an empty loop and so no
    // records, rather than an exception.
    for (const auto& e : fs::directory_iterator(p.install_dir() / "envois", ec))
        if (e.path().extension() == ".jsonl") files.push_back(e.path());
    // Directory order is unspecified. Sorting by path makes the order of records repeatable, and
    // expect_calls_recorded depends on that order.
    std::sort(files.begin(), files.end());
    std::vector<json> out;
    for (const auto& f : files) {
        const std::string text = read_text(f);
        std::size_t start = 0;
        while (start < text.size()) {
            // For a last line without a line break, find returns npos and the minimum turns it
            // into the end of the text.
            std::size_t end = std::min(text.find('\n', start), text.size());
            auto line = common::parse_json(common::trim(std::string_view(text).substr(start, end - start)), false);
            // Blank lines and lines that aren't a JSON object are skipped without a failure.
            if (line && line->is_object()) out.push_back(std::move(*line));
            start = end + 1;
        }
    }
    return out;
}

// Checks in one direction: what the server received must be in the journal, in the same order for
// each function. Records beyond that are accepted, so a call that was journalled but didn't reach
// the server passes.
void expect_calls_recorded(const profile& p, const backend& server) {
    const std::vector<json> records = call_records(p);
    for (const char* function : {"send-report", "register-install", "get-settings", "get-deliverables", "summarize",
                                 "get-trend", "get-challenges", "push-deliverables"}) {
        std::vector<json> recorded;
        for (const json& r : records)
            if (r.value("fonction", "") == function) recorded.push_back(r["contenu"]);
        // `at` moves only forward and one record serves one request. With records A, B, A and
        // received A, A, the first A takes index 0, the second passes over B and takes index 2.
        // With records A, B the second A would run off the end and fail.
        std::size_t at = 0;
        // Taken by value because the file entries are rewritten below before the comparison.
        for (json body : server.payloads(function)) {
            if (body.contains("files"))
                for (json& f : body["files"]) {
                    // The journal holds a file's size and fingerprint instead of its content, so
                    // the received bytes are decoded and reduced to the same three fields before
                    // comparing.
                    std::string bytes = common::base64_decode(f["b64"].get<std::string>()).value_or("");
                    f = {{"path", f["path"]}, {"octets", bytes.size()}, {"empreinte", workfolders::_blob_sha(bytes)}};
                }
            while (at < recorded.size() && recorded[at] != body) ++at;
            EXPECT_LT(at, recorded.size()) << function << " : charge reçue par le serveur absente du journal des envois\n"
                                           << common::shown(body);
            if (at < recorded.size()) ++at;
        }
    }
    std::vector<json> reports = server.payloads("send-report");
    if (reports.empty()) return;
    // Read only when at least one report was received, so a scenario that sends none needs no
    // page.
    const std::string page = read_text(p.install_dir() / "envois" / "index.html");
    for (const json& report : reports)
        for (const json& task : report["tasks"])
            for (const json& r : task["requests"])
                EXPECT_NE(page.find(disclosure::html_text(r["text"].get<std::string>())), std::string::npos)
                    << "demande absente de la page : " << r["text"];
}

// The day in the name is the machine's own, as machine_today() gives it, and not that of the
// configured time zone.
fs::path profile::log_path(common::civil_day machine_day) const {
    return install_dir() / "logs" / ("run_" + common::format_day(machine_day) + ".log");
}

void profile::create(cowork_folder cowork) const {
    for (const fs::path& dir : {home(), local_app_data(), app_data(), temp(), install_dir()}) fs::create_directories(dir);
    if (cowork == cowork_folder::present) fs::create_directories(cowork_dir());
    // An empty file takes the place of the folder, so listing or creating a folder at that path
    // fails. The remaining choice leaves nothing there.
    if (cowork == cowork_folder::a_file) write_text(cowork_dir(), "");
}

void profile::write_identity(const std::string& name, const std::string& email) const {
    json identity = json::object();
    identity["collaborator"] = name;
    identity["collaborator_email"] = email;
    write_text(install_dir() / "config.json", common::dump_indented(identity));
}

void profile::write_code_session(common::civil_day day) const {
    write_code_session_in(day, "C:\\Users\\lea\\Documents\\Ostrane\\ClientA\\challenge-1\\Lea");
}

void profile::write_code_session_in(common::civil_day day, const std::string& cwd) const {
    const std::string d = common::format_day(day);
    // Claude Code names a project's folder after its path, every other
    // character a dash.
    std::string project = cwd;
    // "C:\Users\lea" becomes "C--Users-lea", the colon and the backslash each giving a dash. The
    // cast matters for bytes of accented letters: isalnum is undefined for negative values.
    for (char& c : project)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    // Two exchanges from 10:00 to 10:06, with times in UTC as the final Z says. A zone far enough
    // from UTC puts them on the neighbouring day.
    write_text(home() / ".claude" / "projects" / project / (d + ".jsonl"),
               line("user", cwd, "Prépare le plan du rapport trimestriel du " + d, d + "T10:00:00.000Z") +
                   line("assistant", cwd, text_block("Voici un plan en quatre parties."), d + "T10:02:00.000Z") +
                   line("user", cwd, "Ajoute une section sur le budget", d + "T10:04:00.000Z") +
                   line("assistant", cwd, text_block("Section ajoutée."), d + "T10:06:00.000Z"));
}

void profile::write_cowork_session(common::civil_day day) const {
    const std::string d = common::format_day(day);
    // Takes the digits out of a YYYY-MM-DD day: 2025-03-09 gives local_e2e20250309. One day
    // therefore has one session, and writing it again targets the same files.
    const std::string id = "local_e2e" + d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
    fs::path org = cowork_dir() / "acct-e2e" / "org-e2e";
    json descriptor = {{"sessionId", id}, {"userSelectedFolders", {"C:\\Users\\lea\\Documents\\Ostrane\\ClientB\\challenge-2\\Lea"}}};
    // The descriptor lies beside the folder that carries the same id. The user's real folder
    // appears only here, since the transcript names a /sessions path as its working directory.
    write_text(org / (id + ".json"), common::dump_line(descriptor));
    const std::string cwd = "/sessions/calm-owl";
    write_text(org / id / ".claude" / "projects" / "-sessions-calm-owl" / (id + ".jsonl"),
               line("user", cwd, "Rédige la synthèse de l'atelier client", d + "T11:00:00.000Z") +
                   line("assistant", cwd, text_block("Synthèse rédigée."), d + "T11:04:00.000Z"));
}

// For the Windows build, /tmp/p/home becomes Z:\tmp\p\home; the native build gets the path
// unchanged. The path has to be absolute for the drive prefix to make sense.
std::string path_as_seen(build b, const fs::path& path) {
    std::string text = common::path_text(path);
    if (b == build::native) return text;
    // Wine shows the Linux root as the drive Z:.
    for (char& c : text)
        if (c == '/') c = '\\';
    return "Z:" + text;
}

shared_state* shared = nullptr;

fs::path default_wine_prefix() {
    return common::u8path(env_or("WINEPREFIX", common::path_text(source_dir() / "build" / "wineprefix")));
}

namespace {

// How `Tavelin <option>` of a build runs in the profile: its command line,
// the variables of this process it does without, and those it is given.
struct program_command {
    std::vector<std::string> argv, drop;
    std::vector<std::pair<std::string, std::string>> add;
};

// Builds the command without starting anything. The native build receives the profile through its
// environment, the Windows one through `set` commands inside its command line.
program_command command_of(build b, const fs::path& exe, const profile& p, const std::string& option,
                           const std::optional<fs::path>& wine_prefix) {
    program_command c;
    // The variables the program reads come only from the scenario.
    c.drop = {"USERPROFILE", "LOCALAPPDATA", "APPDATA", "TEMP", "TMP", "COMPUTERNAME", "USERNAME", "TV_NO_UI"};
    const std::vector<std::pair<std::string, std::string>> vars = {
        {"USERPROFILE", path_as_seen(b, p.home())},
        {"LOCALAPPDATA", path_as_seen(b, p.local_app_data())},
        {"APPDATA", path_as_seen(b, p.app_data())},
        {"TEMP", path_as_seen(b, p.temp())},
        {"COMPUTERNAME", COMPUTER_NAME},
        {"USERNAME", "lea"},
    };
    if (b == build::native) {
        c.argv = {common::path_text(exe), option};
        c.add = vars;
        return c;
    }
    // Wine sets the profile variables from its prefix over the Unix ones:
    // they are set inside the Windows side, by cmd, just before the program.
    c.drop.insert(c.drop.end(), {"DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX"});
    // The caller's own WINEPREFIX was dropped just above, but default_wine_prefix() still reads it
    // from this process, so it remains the default. DISPLAY was dropped too, which leaves the
    // program without a screen.
    c.add.emplace_back("WINEPREFIX", common::path_text(wine_prefix.value_or(default_wine_prefix())));
    // A WINEDEBUG set by the caller is kept; otherwise "-all" silences Wine's traces, which would
    // end up in the captured error output.
    if (!platform::get_env("WINEDEBUG")) c.add.emplace_back("WINEDEBUG", "-all");
    // An empty load order disables both libraries, which keeps Wine from offering to install Mono
    // and Gecko in a new prefix.
    if (!platform::get_env("WINEDLLOVERRIDES")) c.add.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
    std::string command;
    // There must be no space before "&&": cmd would make it part of the value, so that "set
    // USERNAME=lea &&" would store "lea" with a trailing space.
    for (const auto& [k, v] : vars) command += "set " + k + "=" + v + "&& ";
    command += path_as_seen(b, exe) + " " + option;
    c.argv = {"wine", "cmd", "/c", command};
    return c;
}

}  // namespace

bool wait_for_text(const fs::path& file, const std::string& text, int seconds) {
    // A file that doesn't exist yet reads as empty, so the wait can begin before the program has
    // created it.
    return wait_until([&] { return platform::read_file(file).value_or("").find(text) != std::string::npos; }, seconds);
}

run_result run_program(build b, const profile& p, const std::string& option, const std::optional<fs::path>& wine_prefix) {
    program prog = program_of(b);
    // A build that can't run gives -1 with the reason in `err`, and no process is started.
    if (!prog.problem.empty()) return {-1, "", prog.problem};
    program_command c = command_of(b, prog.path, p, option, wine_prefix);
    return run_command(c.argv, c.drop, c.add, p.root);
}

std::unique_ptr<started_command> start_program(build b, const profile& p, const std::string& option,
                                               const fs::path& dir) {
    program prog = program_of(b);
    // Without a prefix of its own, a Windows build runs in the default one. The output goes to
    // `dir`, so that several programs can share a profile without overwriting each other's files.
    program_command c = command_of(b, prog.path, p, option, std::nullopt);
    return std::make_unique<started_command>(c.argv, c.drop, c.add, dir);
}

run_result run_command(const std::vector<std::string>& argv, const std::vector<std::string>& drop,
                       const std::vector<std::pair<std::string, std::string>>& add, const fs::path& dir) {
    std::vector<std::string> names = drop;
    // The names about to be added are removed first, so each variable appears once. With
    // duplicates in the block, getenv would usually find the inherited value first.
    for (const auto& [k, v] : add) names.push_back(k);
    std::vector<std::string> env = environment_without(names);
    for (const auto& [k, v] : add) env.push_back(k + "=" + v);
    // The output files are opened while the child is being started, so a missing folder would make
    // the start fail.
    fs::create_directories(dir);
    return run_to_end(argv, env, dir);
}

started_command::started_command(const std::vector<std::string>& argv, const std::vector<std::string>& drop,
                                 const std::vector<std::pair<std::string, std::string>>& add, const fs::path& dir)
    : dir_(dir) {
    std::vector<std::string> names = drop;
    for (const auto& [k, v] : add) names.push_back(k);
    std::vector<std::string> env = environment_without(names);
    for (const auto& [k, v] : add) env.push_back(k + "=" + v);
    fs::create_directories(dir);
    pid_ = spawn(argv, env, dir / "stdout.txt", dir / "stderr.txt");
    // A failed start is stored as an exit code. running() then answers false and finish() returns
    // -1, and neither waits for an invalid id.
    if (pid_ < 0) code_ = -1;
}

started_command::~started_command() {
    // A stored code means the child is already reaped, and its id may by then belong to another
    // process; the signal is sent only while no code is known.
    if (!code_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool started_command::running() {
    // The code is kept because a child can be reaped once only; a later wait would fail and
    // replace the real code with -1.
    if (!code_) code_ = wait_for(pid_, std::chrono::steady_clock::now());
    return !code_;
}

// May be called while the program runs, and then returns what has been written so far.
std::string started_command::output() const { return platform::read_file(dir_ / "stdout.txt").value_or(""); }

run_result started_command::finish(int seconds) {
    run_result r;
    // The time counts from this call and not from the start of the program. When running() has
    // already seen the end, there is no wait.
    if (!code_) code_ = wait_for(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
    if (!code_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Marks the child as collected, so the destructor doesn't signal it again.
        code_ = -1;
        r.err = "le programme n'a pas fini en " + std::to_string(seconds) + " s\n";
    }
    r.exit_code = *code_;
    r.out = platform::read_file(dir_ / "stdout.txt").value_or("");
    r.err += platform::read_file(dir_ / "stderr.txt").value_or("");
    return r;
}

std::string virtual_display::start(int width, int height) {
    if (!on_path("Xvfb")) return "Xvfb introuvable (paquet xvfb : scripts/setup.sh)";
    int fds[2];
    if (pipe(fds) != 0) return "pipe impossible";
    // Xvfb picks a free display number and writes it on the descriptor.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The read end first: it may be descriptor 3 itself.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The descriptor number must match the "3" given after -displayfd below.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24",
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<std::string> env = environment_without({});
    auto args = c_strings(argv);
    auto vars = c_strings(env);
    int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    // Xvfb holds its own copy of the write end. If this one stayed open, the read below would see
    // no end of file when Xvfb dies early, and the loop would run to its deadline.
    close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return "Xvfb n'a pas démarré";
    }
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // The number may arrive in pieces, so reading goes on until the line break that ends it.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The 200 ms limit brings the loop back to its deadline even when nothing arrives. An
        // interrupted poll is simply tried again.
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    const std::string trimmed(common::trim(number));
    // `pid_` stays set here, so the destructor still ends an Xvfb that started but gave no number.
    if (trimmed.empty()) return "Xvfb n'a pas donné de numéro d'écran";
    // "99" followed by a line break gives ":99", the form DISPLAY expects.
    name_ = ":" + trimmed;
    return "";
}

virtual_display::~virtual_display() {
    if (pid_ > 0) {
        // SIGTERM comes first so that the X server can remove its lock file and socket; it is
        // killed only if it is still there after 5 s.
        kill(pid_, SIGTERM);
        if (!wait_for(pid_, std::chrono::steady_clock::now() + 5s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

fs::path output_dir() {
    auto chosen = platform::get_env("TAVELIN_E2E_OUTPUT");
    if (chosen && !chosen->empty()) return common::u8path(*chosen);
    // Two levels above the executable: a program in build/native/bin gives
    // build/native/e2e-output.
    return platform::executable_path().parent_path().parent_path() / "e2e-output";
}

// Can differ from machine_today() around midnight: at 23:30 on a machine in UTC, a configured zone
// two hours ahead is already on the next day. Without a usable zone both give the machine's day.
common::civil_day zone_today() {
    auto tz = config::get_tz(config::CONFIG());
    return tz ? common::to_zone(platform::now_local(), *tz).day() : platform::local_today();
}

common::civil_day machine_today() { return platform::local_today(); }

}  // namespace tavelin::e2e
