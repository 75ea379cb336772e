#include "common/convert.h"
#include "run/run_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "backend_support.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "server/report_fixture.h"
#include "test_support.h"

namespace tavelin::run {
namespace {

using common::civil_day;
using testing_support::env_override;
using testing_support::log_lines;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;

civil_day days_ago(int n) { return common::add_days(platform::local_today(), -n); }
std::string ago(int n) { return common::format_day(days_ago(n)); }

std::vector<std::string> texts(const std::vector<civil_day>& days) {
    std::vector<std::string> out;
    for (const auto& d : days) out.push_back(common::format_day(d));
    return out;
}

// The state files live in a throw-away install directory.
class RunStateTest : public testing_support::BackendTest {
protected:
    temp_dir profile;
    env_override local{"LOCALAPPDATA", common::path_text(profile.path())};
    log_lines log;

    config::settings identified_cfg() const {
        config::settings c = cfg();
        c.collaborator = "Léa Martin";
        return c;
    }
    void queue(const std::string& json_text) { write_text(_retry_queue_path(), json_text); }
};

TEST_F(RunStateTest, QueueKeepsRecentValidDaysOnly) {
    queue("\xEF\xBB\xBF{\"days\": [\"" + ago(7) + "\", \"" + ago(8) + "\", \"" + ago(-1) + "\", \"" + ago(0) +
          "\", \"pas un jour\", 5, \"" + ago(2) + "\", \"" + ago(2) + "\"]}");
    EXPECT_EQ(texts(load_retry_queue()), (std::vector<std::string>{ago(7), ago(2), ago(0)}));
    for (const std::string& broken :
         {std::string(), std::string("not json"), std::string("[\"2025-01-01\"]"),
          std::string("{\"days\": \"2025-01-01\"}"), std::string("{\"days\": []}"),
          "{\"days\": " + testing_support::nested_arrays(testing_support::VERY_DEEP) + "}"}) {
        queue(broken);
        EXPECT_TRUE(load_retry_queue().empty()) << broken.substr(0, 40);
    }
    std::filesystem::remove(_retry_queue_path());
    EXPECT_TRUE(load_retry_queue().empty());
}

TEST_F(RunStateTest, StateFilesForm) {
    save_retry_queue({days_ago(1), days_ago(3), days_ago(1)});
    EXPECT_EQ(read_text(_retry_queue_path()), "{\"days\": [\"" + ago(3) + "\", \"" + ago(1) + "\"]}");
    save_retry_queue({});
    EXPECT_EQ(read_text(_retry_queue_path()), "{\"days\": []}");

    write_last_run(days_ago(1), {days_ago(1), days_ago(4)}, {days_ago(3)}, true);
    std::string text = read_text(_last_run_path());
    json record = json::parse(text);
    EXPECT_EQ(testing_support::keys_of(record), (std::vector<std::string>{"at", "target", "sent", "failed", "ok"}));
    EXPECT_EQ(text.substr(text.find("\"target\"")), "\"target\": \"" + ago(1) + "\", \"sent\": [\"" + ago(4) +
                                                         "\", \"" + ago(1) + "\"], \"failed\": [\"" + ago(3) +
                                                         "\"], \"ok\": true}");
    std::string at = record["at"];
    ASSERT_GE(at.size(), 19u);
    EXPECT_EQ(at.substr(0, 10), ago(0));
    EXPECT_EQ(at[10], 'T');
    EXPECT_EQ(read_last_run(), record);
    write_text(_last_run_path(), "[1]");
    EXPECT_EQ(read_last_run(), json::object());
    write_text(_last_run_path(), "{\"target\": " + testing_support::nested_arrays(testing_support::VERY_DEEP) + "}");
    EXPECT_EQ(read_last_run(), json::object());
}

TEST_F(RunStateTest, AStateFileThatCannotBeWrittenIsAFailure) {
    // A folder where the file should be: the rename over it fails.
    std::filesystem::create_directories(_retry_queue_path());
    std::filesystem::create_directories(_last_run_path());
    EXPECT_THROW(save_retry_queue({days_ago(1)}), platform::file_error);
    EXPECT_THROW(write_last_run(days_ago(1), {}, {days_ago(1)}, false), platform::file_error);
    EXPECT_TRUE(load_retry_queue().empty());
    EXPECT_EQ(read_last_run(), json::object());
}

// What killed writes left: the temporaries of the state files, by their
// name, once a minute old; nothing else of the folder.
TEST_F(RunStateTest, StaleTemporariesOfTheStateFilesAreRemoved) {
    const std::filesystem::path idir = _retry_queue_path().parent_path();
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    const std::vector<std::string> stale = {"retry_queue.json.tmp123", "last_run.json.tmp9",
                                            "update_attempt.json.tmp000000001", "update_snooze.json.tmp42",
                                            "notify_seen.json.tmp7", "config.json.tmp5", "task.xml.tmp77",
                                            "last_run.json.tmp31.old"};
    const std::vector<std::string> kept = {"retry_queue.json", "last_run.json.tmp",   "last_run.json.tmpx1",
                                           "notes.json.tmp12", "retry_queue.json.tmp12.bak", "x.retry_queue.json.tmp1",
                                           "last_run.json.tmp1.old.old"};
    for (const auto& name : stale) write_text(idir / name, "{");
    for (const auto& name : kept) write_text(idir / name, "{");
    for (const auto& e : std::filesystem::directory_iterator(idir)) std::filesystem::last_write_time(e.path(), old);
    std::filesystem::create_directories(idir / "last_run.json.tmp8");
    // A write in progress: a second old.
    write_text(idir / "retry_queue.json.tmp555", "{");

    EXPECT_EQ(remove_stale_temporaries(), static_cast<int>(stale.size()));
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(idir)) left.insert(common::path_text(e.path().filename()));
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"retry_queue.json.tmp555", "last_run.json.tmp8"});
    EXPECT_EQ(left, expected);
}

TEST_F(RunStateTest, PlanWithoutPendingDaysAsksNothing) {
    queue("{\"days\": [\"" + ago(1) + "\"]}");  // the target itself
    write_text(_last_run_path(), "{\"target\": \"" + ago(2) + "\"}");
    run_plan plan = days_to_process(days_ago(1), log.fn(), identified_cfg());
    EXPECT_EQ(texts(plan.days), (std::vector<std::string>{ago(1)}));
    EXPECT_TRUE(plan.deferred.empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(received("get-trend").empty());
}

TEST_F(RunStateTest, PlanOverStateFilesNestedTooDeep) {
    // Unreadable, as if absent; they stay, and the next run plans the same.
    queue("{\"days\": [\"" + ago(3) + "\", " + testing_support::nested_arrays(testing_support::VERY_DEEP) + "]}");
    write_text(_last_run_path(), "{\"target\": [" + testing_support::nested_arrays(testing_support::VERY_DEEP) + "]}");
    for (int run = 0; run < 2; ++run) {
        run_plan plan = days_to_process(days_ago(1), log.fn(), identified_cfg());
        EXPECT_EQ(texts(plan.days), (std::vector<std::string>{ago(1)}));
        EXPECT_TRUE(plan.deferred.empty());
    }
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(received("get-trend").empty());
}

TEST_F(RunStateTest, PlanCatchesUpMissedAndQueuedDays) {
    // A last target five days before this one adds the four days between;
    // of five pending days, the three most recent go first, two wait.
    write_text(_last_run_path(), "{\"target\": \"" + ago(6) + "\", \"ok\": true}");
    queue("{\"days\": [\"" + ago(7) + "\"]}");
    run_plan plan = days_to_process(days_ago(1), log.fn(), identified_cfg());
    EXPECT_EQ(texts(plan.days), (std::vector<std::string>{ago(4), ago(3), ago(2), ago(1)}));
    EXPECT_EQ(texts(plan.deferred), (std::vector<std::string>{ago(7), ago(5)}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "  [rattrapage] jour(s) à renvoyer : " + ago(4) + ", " + ago(3) + ", " + ago(2) +
                                " (+2 reporté(s) au prochain run)");
    json asked = only_payload("get-trend");
    EXPECT_EQ(asked, json::parse(R"({"collaborator": "Léa Martin", "limit": 31})"));
}

TEST_F(RunStateTest, PlanDropsDaysTheServerHolds) {
    queue("{\"days\": [\"" + ago(5) + "\", \"" + ago(4) + "\", \"" + ago(3) + "\"]}");
    script({{"function", "get-trend"},
            {"body", {{"days", json::array({{{"report_date", ago(5)}}, {{"report_date", ago(3)}}, {{"x", 1}}})}}}});
    run_plan plan = days_to_process(days_ago(1), log.fn(), identified_cfg());
    EXPECT_EQ(texts(plan.days), (std::vector<std::string>{ago(4), ago(1)}));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "  [rattrapage] deja enregistre(s) cote serveur, retire(s) de la file (pas de doublon) : " +
                                ago(5) + ", " + ago(3));
    EXPECT_EQ(log.lines[1], "  [rattrapage] jour(s) à renvoyer : " + ago(4));
}

TEST_F(RunStateTest, PlanKeepsTheQueueWhenTheServerCannotTell) {
    queue("{\"days\": [\"" + ago(3) + "\"]}");
    script({{"function", "get-trend"}, {"status", 500}, {"body", {{"error", "boom"}}}});
    run_plan plan = days_to_process(days_ago(1), log.fn(), identified_cfg());
    EXPECT_EQ(texts(plan.days), (std::vector<std::string>{ago(3), ago(1)}));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(common::starts_with(log.lines[0], "  [rattrapage] verification serveur impossible (")) << log.lines[0];
    EXPECT_TRUE(common::ends_with(log.lines[0], ") -> file conservee."));

    // Without a name nothing is asked, and every pending day stays.
    log.lines.clear();
    run_plan anonymous = days_to_process(days_ago(1), log.fn(), cfg());
    EXPECT_EQ(texts(anonymous.days), (std::vector<std::string>{ago(3), ago(1)}));
    EXPECT_EQ(received("get-trend").size(), 1u);
}

}  // namespace
}  // namespace tavelin::run
