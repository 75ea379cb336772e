#include "run/daily_job.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend_support.h"
#include "common/convert.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/mutex.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "test_support.h"

namespace tavelin::run {
namespace {

using common::civil_day;
using testing_support::absent_in_order;
using testing_support::env_override;
using testing_support::temp_dir;
using testing_support::write_text;

// The job's two failure policies, each step failed on purpose through the
// job's hook, in a throw-away profile against the local backend.
class DailyJobTest : public testing_support::BackendTest {
protected:
    temp_dir home;
    env_override user{"USERPROFILE", common::path_text(home.path())};
    env_override roaming{"APPDATA", common::path_text(home / "AppData/Roaming")};

    // A profile without Claude's Cowork folder: the run goes on with Claude Code alone.
    void SetUp() override {
        std::filesystem::create_directories(home / "AppData/Roaming");
        BackendTest::SetUp();
    }

    config::settings settings() const {
        config::settings c = cfg();
        c.collaborator = "Léa Martin";
        c.collaborator_email = "lea@example.com";
        return c;
    }
    civil_day target() const { return common::add_days(platform::today_in(config::get_tz(settings())), -1); }
    std::string day(int offset) const { return common::format_day(common::add_days(target(), offset)); }

    struct outcome {
        int exit_code = -1;
        std::vector<std::string> messages;  // the run log's, without their time stamps
        std::string log_path;
        std::vector<std::string> boxes;     // "title: text"
    };
    // A test run whose step `failing` throws "échec simulé".
    outcome run_failing(const std::string& failing, std::optional<config::settings> with = std::nullopt,
                        std::function<void()> on_busy = {}) const {
        outcome o;
        run_seams seams;
        seams.settings = with ? *with : settings();
        seams.on_busy = std::move(on_busy);
        seams.before_step = [&](std::string_view step) {
            if (step == failing) throw std::runtime_error("échec simulé");
        };
        o.exit_code = run_job(true, [&](std::string_view text, std::string_view title, platform::box_kind) {
            o.boxes.push_back(std::string(title) + ": " + std::string(text));
        }, seams);
        auto path = latest_log_path();
        if (!path) return o;
        o.log_path = common::path_text(*path);
        o.messages = testing_support::log_messages(platform::read_file(*path).value_or(""));
        return o;
    }
    // The heartbeats received: "-" without a status, else "status[ day]".
    std::vector<std::string> heartbeats() const {
        std::vector<std::string> out;
        for (const json& r : received("register-install")) {
            json beat = common::parse_json(r["body"].get<std::string>(), false).value_or(json::object());
            std::string text = beat.contains("last_run_status") ? beat["last_run_status"].get<std::string>() : "-";
            if (beat.contains("last_report_date")) text += " " + beat["last_report_date"].get<std::string>();
            out.push_back(text);
        }
        return out;
    }
};

// A failure of the guarded part stops the run: the error and its step are
// logged, the state files stay as they were, no day is sent.
TEST_F(DailyJobTest, AFailedPlanningStopsTheRunAndLeavesTheStateFiles) {
    const std::string queue = "\xEF\xBB\xBF{\"days\": [\"" + day(-2) + "\"]}";
    const std::string last_run = "{\"target\": \"" + day(-3) + "\"}";
    write_text(_retry_queue_path(), queue);
    write_text(_last_run_path(), last_run);

    outcome o = run_failing("planification des jours");
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(absent_in_order(o.messages, {"=== RUN (test=True) collaborateur='Léa Martin' (v" +
                                               std::string(config::APP_VERSION) + ") ===",
                                           "  [poste] enregistrement/heartbeat OK.", "ERREUR :", "*échec simulé*",
                                           "*planification des jours*"}),
              std::vector<std::string>{});
    for (const auto& m : o.messages) {
        EXPECT_EQ(m.find("=== FIN"), std::string::npos) << m;
        EXPECT_EQ(m.find("[rattrapage]"), std::string::npos) << m;
    }
    EXPECT_EQ(o.boxes, std::vector<std::string>{"Tavelin: Une erreur est survenue. Voir le journal :\n" + o.log_path});
    EXPECT_EQ(platform::read_file(_retry_queue_path()), queue);
    EXPECT_EQ(platform::read_file(_last_run_path()), last_run);
    EXPECT_TRUE(received("send-report").empty());
    EXPECT_EQ(heartbeats(), std::vector<std::string>{"-"});
}

// A day whose report cannot be built is a failed day: it goes into the
// queue, and the run ends as usual.
TEST_F(DailyJobTest, AReportThatCannotBeBuiltQueuesItsDay) {
    outcome o = run_failing("rapport du jour");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(absent_in_order(o.messages, {"  [envoi] ÉCHEC (" + day(0) + ") : échec simulé -> jour mis en file de rattrapage.",
                                           "=== FIN ==="}),
              std::vector<std::string>{});
    EXPECT_EQ(o.boxes, std::vector<std::string>{
                           "Test du rapport: Rapport généré :\nCollaborateur : Léa Martin\nAucune activité Claude détectée "
                           "pour ce jour.\nRapport NON enregistré — voir le journal (aucune activité Claude détectée, ou "
                           "envoi refusé)."});
    EXPECT_EQ(platform::read_file(_retry_queue_path()), "{\"days\": [\"" + day(0) + "\"]}");
    json record = platform::read_json_file(_last_run_path(), false).value_or(json());
    EXPECT_EQ(record["target"], day(0));
    EXPECT_EQ(record["sent"], json::array());
    EXPECT_EQ(record["failed"], json::array({day(0)}));
    EXPECT_EQ(record["ok"], false);
    EXPECT_TRUE(received("send-report").empty());
    EXPECT_EQ(heartbeats(), (std::vector<std::string>{"-", "error " + day(0)}));
}

// While another job holds the lock, a job reads and writes no state and
// sends nothing: one line in the log, and the box of a test run.
TEST_F(DailyJobTest, ASecondJobSaysOneIsRunningAndDoesNothing) {
    const std::string queue = "{\"days\": [\"" + day(-2) + "\"]}";
    write_text(_retry_queue_path(), queue);
    platform::named_lock first(job_lock_name());
    if (first.state() != platform::lock_state::acquired) GTEST_SKIP() << "aucun verrou nommé ici";
    bool told = false;
    outcome o = run_failing("", std::nullopt, [&] { told = true; });
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_TRUE(told);
    EXPECT_EQ(o.messages, std::vector<std::string>{"  [run] un rapport est déjà en cours — rien à faire."});
    EXPECT_EQ(o.boxes, std::vector<std::string>{"Tavelin: Un rapport est déjà en cours."});
    EXPECT_EQ(platform::read_file(_retry_queue_path()), queue);
    EXPECT_FALSE(platform::read_file(_last_run_path()));
    EXPECT_TRUE(received("send-report").empty());
    EXPECT_TRUE(received("register-install").empty());

    // Once it is given up, the next job runs.
    first.release();
    o = run_failing("planification des jours");
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(absent_in_order(o.messages, {"*un rapport est déjà en cours*", "=== RUN *", "ERREUR :"}),
              std::vector<std::string>{});
}

// The header shows a name as every outside text: escaped, cut, quoted.
TEST_F(DailyJobTest, TheHeaderEscapesAndCutsTheName) {
    const std::string version = config::APP_VERSION;
    struct row {
        std::string name, shown;
    };
    for (const row& r : std::vector<row>{
             {"", "''"},
             {"Zoé O'Neil", "\"Zoé O'Neil\""},
             {"a'b\"c\\d", "'a\\'b\"c\\\\d'"},
             {"Léa\u202e\u2028\u200b\nx", "'Léa\\u202e\\u2028\\u200b\\nx'"},
             {std::string(10'000, 'x'), "'" + std::string(200, 'x') + "'"},
         }) {
        std::filesystem::remove_all(logs_dir());
        config::settings c = settings();
        c.collaborator = r.name;
        outcome o = run_failing("planification des jours", c);
        ASSERT_FALSE(o.messages.empty());
        EXPECT_EQ(o.messages[0], "=== RUN (test=True) collaborateur=" + r.shown + " (v" + version + ") ===");
    }
}

}  // namespace
}  // namespace tavelin::run
