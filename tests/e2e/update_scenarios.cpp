// Self-update end to end: the local backend publishes a newer version whose
// package holds a stand-in installer that records how it was started; the
// real program of each build runs its daily job, hands over to the
// installer and ends, and a second run within six hours leaves the version
// alone. Then the judgement of an earlier attempt, once per attempt.
#include <gtest/gtest.h>

#include <build_settings.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/convert.h"
#include "common/text.h"
#include "harness.h"
#include "platform/digest.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/local_time.h"
#include "test_support.h"
#include "zip_writer.h"

namespace tavelin::e2e {
namespace {

using common::civil_day;

const std::string VERSION = ::tavelin::build::app_version;
// A version above any this program will have.
const std::string NEWER = "9.99.9";
const char* const STARTED = "  [maj] installation silencieuse lancée : ";
const char* const HAND_OFF = "=== MAJ auto lancée — fin du run pour libérer les fichiers ===";

std::string sha256_of(const std::string& bytes) {
    platform::digest d(platform::digest_kind::sha256);
    d.update(bytes.data(), bytes.size());
    return d.hex();
}

// The stand-in installer of a build.
fs::path recorder_of(build b) {
    if (b == build::native) return platform::executable_path().parent_path() / "tavelin-setup-recorder";
    return program_of(b).path.parent_path() / "tavelin-setup-recorder.exe";
}

// A path that the program of a build wrote, as this machine sees it.
fs::path host_path(build b, std::string text) {
    if (b == build::windows) {
        if (common::starts_with(text, "Z:") || common::starts_with(text, "z:")) text = text.substr(2);
        for (char& c : text)
            if (c == '\\') c = '/';
    }
    return common::u8path(text);
}

// The messages of a run log, without their time stamps.
std::vector<std::string> messages(const fs::path& log) {
    return testing_support::log_messages(platform::read_file(log).value_or(""));
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return common::starts_with(l, prefix); });
}

backend& running_backend() {
    backend& server = shared->server;
    if (!server.running()) {
        std::string problem = server.start(shared->root.path() / "backend" / "data");
        if (!problem.empty()) throw std::runtime_error(problem);
    }
    return server;
}

std::size_t requests_to(const backend& server, const std::string& endpoint) {
    return server.get("/_admin/requests?endpoint=" + endpoint).size();
}

// A copy of the project's Wine prefix for one scenario, whose own Wine server
// is stopped at the end: a detached child outlives `wine`.
class own_prefix {
public:
    explicit own_prefix(const fs::path& where) : path_(where) {
        fs::path source = default_wine_prefix();
        std::string command = "cp -a '" + common::path_text(source) + "' '" + common::path_text(path_) + "'";
        ok_ = fs::exists(source / "system.reg") && std::system(command.c_str()) == 0;
    }
    ~own_prefix() {
        if (!ok_) return;
        std::string command = "WINEPREFIX='" + common::path_text(path_) + "' wineserver -k >/dev/null 2>&1";
        [[maybe_unused]] int rc = std::system(command.c_str());
        command = "WINEPREFIX='" + common::path_text(path_) + "' wineserver -w >/dev/null 2>&1";
        rc = std::system(command.c_str());
    }
    own_prefix(const own_prefix&) = delete;
    own_prefix& operator=(const own_prefix&) = delete;
    bool ok() const { return ok_; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool ok_ = false;
};

class Update : public ::testing::TestWithParam<build> {};

TEST_P(Update, ANewerVersionIsHandedToItsInstallerOnceAndTheRunEnds) {
    const build b = GetParam();
    program prog = program_of(b);
    ASSERT_TRUE(prog.problem.empty()) << prog.problem;
    backend& server = running_backend();
    server.post("/_admin/reset", {{"data", true}});

    profile p{shared->root.path() / (std::string("maj-") + build_name(b))};
    p.create(cowork_folder::present);
    p.write_identity("Léa Martin", "lea@example.com");
    const civil_day target = common::add_days(zone_today(), -1);
    p.write_code_session(target);
    std::optional<own_prefix> prefix;
    if (b == build::windows) {
        prefix.emplace(p.root / "wineprefix");
        ASSERT_TRUE(prefix->ok()) << "copie du préfixe Wine impossible : " << default_wine_prefix();
    }

    auto recorder = platform::read_file(recorder_of(b));
    ASSERT_TRUE(recorder) << recorder_of(b);
    std::string package = testing_support::make_zip(
        {{.name = "TavelinSetup.exe", .data = *recorder, .unix_mode = 0100755}, {.name = "assets/logo.png", .data = "png"}});
    auto stored = platform::http_post(backend::base_url() + "/_admin/package?name=TavelinSetup-" + NEWER + ".zip",
                                      {{"apikey", ::tavelin::build::supabase_key}}, package, {30, 120});
    ASSERT_EQ(stored.status, 200) << stored.body;
    server.post("/_admin/manifest", {{"version", NEWER},
                                     {"auto", true},
                                     {"download", backend::base_url() + "/updates/TavelinSetup-" + NEWER + ".zip"},
                                     {"sha256", sha256_of(package)}});

    std::optional<fs::path> wine_prefix;
    if (prefix) wine_prefix = prefix->path();
    // A test run never updates: it does not even ask for the manifest.
    run_result test_run = run_program(b, p, "--run-now", wine_prefix);
    EXPECT_EQ(test_run.exit_code, 0) << test_run.out << test_run.err;
    EXPECT_EQ(requests_to(server, "version.json"), 0u);

    run_result first = run_program(b, p, "--run", wine_prefix);
    EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
    const fs::path log_path = p.log_path(machine_today());
    std::vector<std::string> lines = messages(log_path);
    SCOPED_TRACE("journal :\n" + platform::read_file(log_path).value_or(""));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(count_of(lines, "  [maj] nouvelle version " + NEWER + " disponible -> mise à jour automatique."), 1u);
    EXPECT_EQ(lines.back(), HAND_OFF);
    EXPECT_EQ(count_of(lines, "=== FIN ==="), 1u);  // the test run's

    // The installer named by the log, started detached: wait for what it recorded.
    auto started = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return common::starts_with(l, STARTED); });
    ASSERT_NE(started, lines.end());
    fs::path installer = host_path(b, started->substr(std::string(STARTED).size()));
    EXPECT_EQ(installer.filename(), "TavelinSetup.exe");
    EXPECT_EQ(installer.parent_path().parent_path().parent_path(), p.temp() / "TavelinUpdate");
    std::optional<json> record;
    for (int waited = 0; waited < 60000 && !record; waited += 100) {
        record = platform::read_json_file(installer.parent_path() / "TavelinSetup.record.json", false);
        if (!record) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(record) << "l'installateur n'a rien enregistré";
    EXPECT_EQ((*record)["args"], json::array({"--install-silent"}));
    EXPECT_EQ((*record)["env"].value("TV_NO_UI", ""), "1");
    EXPECT_EQ((*record)["env"].value("USERPROFILE", ""), path_as_seen(b, p.home()));
    EXPECT_EQ(host_path(b, (*record)["cwd"].get<std::string>()).lexically_normal(), fs::current_path().lexically_normal());
    EXPECT_EQ(testing_support::read_text(installer.parent_path() / "assets" / "logo.png"), "png");

    json attempt = platform::read_json_file(p.install_dir() / "update_attempt.json", false).value_or(json());
    EXPECT_EQ(attempt["version"], NEWER);
    EXPECT_EQ(attempt["from"], VERSION);
    EXPECT_EQ(attempt["origine"], "auto");
    json downloads = server.get("/_admin/requests?endpoint=updates");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]["headers"].value("user-agent", ""), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavelin");

    // A second run within six hours: the anti-loop rule, nothing downloaded.
    run_result second = run_program(b, p, "--run", wine_prefix);
    EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
    lines = messages(log_path);
    EXPECT_EQ(count_of(lines, "  [maj] " + NEWER + " déjà tentée récemment -> pas de nouvelle tentative avant 6 h (anti-boucle)."), 1u);
    EXPECT_EQ(lines.back(), "=== FIN ===");
    EXPECT_EQ(count_of(lines, "=== FIN ==="), 2u);
    EXPECT_EQ(count_of(lines, HAND_OFF), 1u);
    EXPECT_EQ(requests_to(server, "updates"), 1u);
    EXPECT_EQ(requests_to(server, "version.json"), 2u);
}

// The processes that a run under Wine leaves to the system: Wine starts each
// program as a grandchild handed to the system, so the scenario adopts them
// (a subreaper) and reads, as each ends, its name and its peak resident set.
class adopted_processes {
public:
    adopted_processes() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
    ~adopted_processes() { prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
    adopted_processes(const adopted_processes&) = delete;
    adopted_processes& operator=(const adopted_processes&) = delete;

    // Reaps those that have ended within `seconds`; the largest peak (kB)
    // of those named `name`.
    long peak_kb_of(const std::string& name, int seconds) {
        long peak = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            siginfo_t info{};
            if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;  // no child left
            if (info.si_pid == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            std::string comm = platform::read_file("/proc/" + std::to_string(info.si_pid) + "/comm").value_or("");
            struct rusage usage {};
            int status = 0;
            wait4(info.si_pid, &status, 0, &usage);
            if (common::trim(comm) == name) peak = std::max(peak, usage.ru_maxrss);
        }
        return peak;
    }
};

// An endless version.json: the manifest is read up to its cap and counts as
// none, the run ends as usual, and the program never holds much memory.
TEST_P(Update, AnEndlessManifestEndsTheRunNormallyInLittleMemory) {
    const build b = GetParam();
    program prog = program_of(b);
    ASSERT_TRUE(prog.problem.empty()) << prog.problem;
    backend& server = running_backend();
    server.post("/_admin/reset", {{"data", true}});
    server.post("/_admin/script", {{"function", "version.json"},
                                   {"times", 0},
                                   {"stream", {{"chunk", "{\"version\": \"9.9.9\", \"pad\": \"" + std::string(65536, 'x')}}}});

    profile p{shared->root.path() / (std::string("manifeste-sans-fin-") + build_name(b))};
    p.create(cowork_folder::present);
    p.write_identity("Léa Martin", "lea@example.com");
    p.write_code_session(common::add_days(zone_today(), -1));

    adopted_processes adopted;
    auto start = std::chrono::steady_clock::now();
    run_result r = run_program(b, p, "--run");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long peak_kb = b == build::native ? r.peak_kb : adopted.peak_kb_of("Tavelin.exe", 5);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> lines = messages(p.log_path(machine_today()));
    SCOPED_TRACE("journal :\n" + platform::read_file(p.log_path(machine_today())).value_or(""));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "=== FIN ===");
    EXPECT_FALSE(has_prefix(lines, "  [maj]"));
    EXPECT_EQ(requests_to(server, "version.json"), 1u);
    EXPECT_EQ(requests_to(server, "send-report"), 1u);
    // Measured, never guessed: a run that adopted nothing would prove nothing.
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, 64 * 1024);
    std::printf("[ mesure ] %s : run de %.1f s, mémoire maximale du programme %ld Kio\n", build_name(b), seconds, peak_kb);
    server.post("/_admin/reset", json::object());
}

struct outcome_row {
    const char* id;
    std::string version;
    int minutes_ago;
    std::string line;  // the line logged once; "": none
    const char* result;
};

TEST_P(Update, AnEarlierAttemptIsJudgedOnceFiveMinutesOrMoreAfterIt) {
    const build b = GetParam();
    program prog = program_of(b);
    ASSERT_TRUE(prog.problem.empty()) << prog.problem;
    backend& server = running_backend();
    server.post("/_admin/reset", {{"data", true}});
    server.post("/_admin/manifest", {{"version", VERSION}});

    const outcome_row rows[] = {
        {"atteinte", VERSION, 6, "  [maj] mise à jour vers " + VERSION + " confirmée (version en cours : " + VERSION + ").",
         "aboutie"},
        {"pas_atteinte", NEWER, 6,
         "  [maj] ATTENTION : la mise à jour vers " + NEWER + " n'a PAS abouti — la version en cours est toujours " +
             VERSION + ". Tentative du {at} (manuel).",
         "non_aboutie"},
        {"trop_tot", VERSION, 2, "", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        profile p{shared->root.path() / (std::string("verdict-") + row.id + "-" + build_name(b))};
        p.create(cowork_folder::present);
        p.write_identity("Léa Martin", "lea@example.com");
        common::date_time at = platform::now_local();
        at.wall_us -= std::int64_t(row.minutes_ago) * 60 * 1'000'000;
        std::string at_text = common::format_iso_local(at);
        std::string record = "{\"version\": \"" + row.version + "\", \"at\": \"" + at_text +
                             "\", \"from\": \"2.27.0\", \"origine\": \"manuel\"}";
        testing_support::write_text(p.install_dir() / "update_attempt.json", record);

        for (int run = 0; run < 2; ++run) {
            run_result r = run_program(b, p, "--run");
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        }
        std::vector<std::string> lines = messages(p.log_path(machine_today()));
        SCOPED_TRACE(::testing::PrintToString(lines));
        if (!row.line.empty()) {
            EXPECT_EQ(count_of(lines, common::replace_all(row.line, "{at}", at_text)), 1u);
            // Before the opening heartbeat.
            auto verdict = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return common::starts_with(l, "  [maj]"); });
            auto beat = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return common::starts_with(l, "  [poste]"); });
            EXPECT_LT(verdict, beat);
            json after = platform::read_json_file(p.install_dir() / "update_attempt.json", false).value_or(json());
            EXPECT_EQ(after["verifiee"], true);
            EXPECT_EQ(after["resultat"], row.result);
        } else {
            EXPECT_FALSE(has_prefix(lines, "  [maj]"));
            EXPECT_EQ(platform::read_file(p.install_dir() / "update_attempt.json"), record);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Update, ::testing::Values(build::native, build::windows),
                         [](const ::testing::TestParamInfo<build>& info) { return std::string(build_name(info.param)); });

}  // namespace
}  // namespace tavelin::e2e
