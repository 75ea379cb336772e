#include "update/update_records.h"

#include <gtest/gtest.h>

#include "common/convert.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "test_support.h"

namespace tavelin::update {
namespace {

namespace fs = std::filesystem;
using testing_support::env_override;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;

// A throw-away install directory for the local records.
class UpdateRecords : public ::testing::Test {
protected:
    temp_dir dir;
    env_override local{"LOCALAPPDATA", common::path_text(dir.path())};
    std::vector<std::string> lines;
    common::log_fn log = [this](const std::string& line) { lines.push_back(line); };

    static std::string minutes_ago(double minutes) {
        common::date_time t = platform::now_local();
        t.wall_us -= static_cast<std::int64_t>(minutes * 60 * 1'000'000);
        return common::format_iso_local(t);
    }
    void write_attempt(const json& record, const std::string& prefix = "") const {
        write_text(_update_attempt_path(), prefix + common::dump_line(record));
    }
};

TEST_F(UpdateRecords, AnAttemptIsOneLineOfJsonReplacedWhole) {
    EXPECT_EQ(_update_attempt_path(), dir.path() / "Programs" / "Tavelin" / "update_attempt.json");
    EXPECT_EQ(_update_attempt_read(), json::object());
    _update_attempt_write("2.29.0", "manuel");
    _update_attempt_write("2.30.0", "auto");
    std::string text = read_text(_update_attempt_path());
    json record = _update_attempt_read();
    EXPECT_EQ(text, "{\"version\": \"2.30.0\", \"at\": \"" + record["at"].get<std::string>() +
                        "\", \"from\": \"" + config::APP_VERSION + "\", \"origine\": \"auto\"}");
    auto at = common::parse_iso(record["at"].get<std::string>());
    ASSERT_TRUE(at);
    EXPECT_LT(std::llabs(_elapsed_us(*at)), 5'000'000);

    // A byte-order mark, or JSON that is no object, makes an empty record.
    write_text(_update_attempt_path(), "\xEF\xBB\xBF" + text);
    EXPECT_EQ(_update_attempt_read(), json::object());
    write_text(_update_attempt_path(), "[\"2.30.0\"]");
    EXPECT_EQ(_update_attempt_read(), json::object());
}

struct outcome_case {
    const char* id;
    json record;                          // "AT" in `at` is replaced by `minutes` ago
    double minutes = 6;
    std::optional<bool> result;
    std::vector<std::string> lines = {};  // "{at}" stands for the stored `at`
    bool notified = false;
    bool bom = false;
};

TEST_F(UpdateRecords, TheOutcomeIsJudgedOnceAfterFiveMinutes) {
    const std::string running = config::APP_VERSION;
    const outcome_case cases[] = {
        {"atteinte", {{"version", running}, {"at", "AT"}, {"from", "2.27.0"}, {"origine", "auto"}}, 6, true,
         {"  [maj] mise à jour vers " + running + " confirmée (version en cours : " + running + ")."}},
        {"depassee", {{"version", " 2.27.9 "}, {"at", "AT"}, {"origine", "manuel"}}, 6, true,
         {"  [maj] mise à jour vers 2.27.9 confirmée (version en cours : " + running + ")."}},
        {"pas_atteinte", {{"version", "2.30.0"}, {"at", "AT"}, {"from", running}, {"origine", "manuel"}}, 6, false,
         {"  [maj] ATTENTION : la mise à jour vers 2.30.0 n'a PAS abouti — la version en cours est toujours " + running +
          ". Tentative du {at} (manuel)."},
         true},
        {"sans_at", {{"version", "2.30.0"}}, 0, false,
         {"  [maj] ATTENTION : la mise à jour vers 2.30.0 n'a PAS abouti — la version en cours est toujours " + running +
          ". Tentative du ? (?)."},
         true},
        {"at_illisible", {{"version", running}, {"at", "hier"}}, 0, true,
         {"  [maj] mise à jour vers " + running + " confirmée (version en cours : " + running + ")."}},
        {"trop_tot", {{"version", running}, {"at", "AT"}}, 2, std::nullopt},
        {"trop_tot_echec", {{"version", "2.30.0"}, {"at", "AT"}}, 4.9, std::nullopt},
        {"deja_jugee", {{"version", "2.30.0"}, {"at", "AT"}, {"verifiee", true}, {"resultat", "non_aboutie"}}, 60,
         std::nullopt},
        {"sans_version", {{"version", ""}, {"at", "AT"}}, 60, std::nullopt},
        {"version_nulle", {{"version", nullptr}, {"at", "AT"}}, 60, std::nullopt},
        {"marque_bom", {{"version", "2.30.0"}, {"at", "AT"}}, 60, std::nullopt, {}, false, true},
        // More than a day ahead: no record, nothing judged, nothing written.
        {"datee_2099", {{"version", "2.30.0"}, {"at", "2099-01-01T00:00:00"}}, 0, std::nullopt},
        {"datee_dans_2_jours", {{"version", running}, {"at", "AT"}}, -48 * 60, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        json record = c.record;
        std::string at = minutes_ago(c.minutes);
        if (record.contains("at") && record["at"] == "AT") record["at"] = at;
        write_attempt(record, c.bom ? "\xEF\xBB\xBF" : "");
        std::string before = read_text(_update_attempt_path());
        lines.clear();
        std::vector<std::string> notes;
        EXPECT_EQ(update_outcome_check(log, [&](const std::string& n) { notes.push_back(n); }), c.result);

        std::vector<std::string> expected;
        for (const auto& l : c.lines) expected.push_back(common::replace_all(l, "{at}", at));
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(notes.size(), c.notified ? 1u : 0u);
        if (c.notified && !notes.empty()) {
            EXPECT_EQ(notes[0], "La dernière mise à jour (v2.30.0) ne s'est pas installée. Version en cours : v" + running + ".");
        }

        if (!c.result) {
            EXPECT_EQ(read_text(_update_attempt_path()), before);
            continue;
        }
        // Settled: the members as read, then the verdict; every later check is silent.
        json settled = record;
        settled["verifiee"] = true;
        settled["resultat"] = *c.result ? "aboutie" : "non_aboutie";
        EXPECT_EQ(read_text(_update_attempt_path()), common::dump_line(settled));
        lines.clear();
        EXPECT_EQ(update_outcome_check(log, [&](const std::string& n) { notes.push_back(n); }), std::nullopt);
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(notes.size(), c.notified ? 1u : 0u);
    }
}

TEST_F(UpdateRecords, TheOutcomeCheckSaysNothingWithoutCallbacksAndSurvivesAFailingOne) {
    write_attempt({{"version", "2.30.0"}, {"at", minutes_ago(10)}});
    EXPECT_EQ(update_outcome_check(), false);
    write_attempt({{"version", "2.30.0"}, {"at", minutes_ago(10)}});
    EXPECT_EQ(update_outcome_check(log, [](const std::string&) { throw std::runtime_error("bulle"); }), false);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(_update_attempt_read()["resultat"], "non_aboutie");
}

TEST_F(UpdateRecords, ARefusalHoldsForOneVersionUntilItsDeadline) {
    EXPECT_FALSE(update_snoozed("2.30.0"));
    snooze_update("2.30.0");
    EXPECT_TRUE(update_snoozed("2.30.0"));
    EXPECT_FALSE(update_snoozed("2.31.0"));
    EXPECT_FALSE(update_snoozed("2.30"));
    json record = platform::read_json_file(_snooze_path(), false).value_or(json());
    EXPECT_EQ(read_text(_snooze_path()), "{\"version\": \"2.30.0\", \"until\": \"" + record["until"].get<std::string>() + "\"}");
    auto until = common::parse_iso(record["until"].get<std::string>());
    ASSERT_TRUE(until);
    EXPECT_NEAR(static_cast<double>(-_elapsed_us(*until)), 24.0 * 3600e6, 10e6);

    // A newer refusal replaces the older one.
    snooze_update("2.31.0", 1);
    EXPECT_TRUE(update_snoozed("2.31.0"));
    EXPECT_FALSE(update_snoozed("2.30.0"));
    // Within a day ahead it holds.
    write_text(_snooze_path(), "{\"version\": \"2.31.0\", \"until\": \"" + minutes_ago(-23 * 60) + "\"}");
    EXPECT_TRUE(update_snoozed("2.31.0"));

    const std::string broken[] = {
        "{\"version\": \"2.31.0\", \"until\": \"" + minutes_ago(1) + "\"}",  // passed
        "{\"version\": \"2.31.0\", \"until\": \"bientôt\"}",
        "\xEF\xBB\xBF{\"version\": \"2.31.0\", \"until\": \"" + minutes_ago(-60) + "\"}",
        "{\"version\": 2.31, \"until\": \"" + minutes_ago(-60) + "\"}",
        "{\"version\": \"2.31.0\"",
        // More than a day ahead: a clock set back, or a hand; no refusal.
        "{\"version\": \"2.31.0\", \"until\": \"2099-01-01T00:00:00\"}",
        "{\"version\": \"2.31.0\", \"until\": \"" + minutes_ago(-25 * 60) + "\"}",
    };
    for (const auto& text : broken) {
        write_text(_snooze_path(), text);
        EXPECT_FALSE(update_snoozed("2.31.0")) << text;
    }
}

}  // namespace
}  // namespace tavelin::update
