#include "server/evaluation.h"

#include <gtest/gtest.h>

#include "backend_support.h"
#include "server/report_fixture.h"

namespace tavelin::server {
namespace {

using testing_support::day_report;
using testing_support::keys_of;
using testing_support::log_lines;
using testing_support::report_task;

json tools(const char* kind) {
    json t = {{"skills", json::array()}, {"agents", false}, {"mcp", json::array()}, {"team_skills", json::array()}};
    if (std::string(kind) == "skills") t["skills"] = json::array({"pdf"});
    if (std::string(kind) == "agents") t["agents"] = true;
    if (std::string(kind) == "mcp") t["mcp"] = json::array({"github"});
    return t;
}

TEST(ToolingScore, ShareOfTheMinutesOfLongTasksSpentTooled) {
    struct task_row {
        json minutes;
        const char* kind;
    };
    struct row {
        std::vector<task_row> tasks;
        json score;
    } rows[] = {
        {{{45, "skills"}, {75, "none"}}, 38},    // 37.5
        {{{25, "agents"}, {175, "none"}}, 12},   // 12.5: halves go to the even neighbour
        {{{35, "mcp"}, {65, "none"}}, 35},
        {{{20, "mcp"}, {10, "skills"}}, 100},    // under 15 minutes a task does not weigh
        {{{10, "skills"}, {14, "none"}}, nullptr},
        {{{"30", "skills"}, {29.9, "none"}, {nullptr, "none"}}, 51},
        {{}, nullptr},
    };
    for (const auto& r : rows) {
        json tasks = json::array();
        for (const auto& t : r.tasks) {
            json task = report_task("t", 0, tools(t.kind));
            task["duration_min"] = t.minutes;
            tasks.push_back(task);
        }
        EXPECT_EQ(_tooling_from(tasks), r.score) << tasks;
        for (std::size_t i = 0; i < r.tasks.size(); ++i)
            EXPECT_EQ(tasks[i]["tooled"], std::string(r.tasks[i].kind) != "none") << i;
    }
}

TEST(TeamSkills, RecordedTeamSkillsOrThoseRecognisedAmongSkills) {
    json with_team = report_task("a", 20);
    with_team["tools"]["team_skills"] = json::array({"equipe:recap"});
    with_team["tools"]["skills"] = json::array({"equipe:recap", "equipe:brief"});
    json without = report_task("b", 20);
    without["tools"]["skills"] = json::array({"equipe:brief", "/Revue", "autre", "x:plan", "equipe:recap"});
    json bare = report_task("c", 20);
    bare.erase("tools");
    EXPECT_EQ(_team_skills_from(json::array({with_team, without, bare})),
              json::array({"/Revue", "equipe:brief", "equipe:recap", "x:plan"}));
    EXPECT_EQ(_team_skills_from(json::array()), json::array());
}

TEST(FinalMetrics, AlignedMinutesAreTheAlignedShareOfTheActiveTime) {
    struct task_row {
        long long minutes;
        json aligned;  // null: absent
    };
    struct row {
        long long active;
        std::vector<task_row> tasks;
        long long aligned;
    } rows[] = {
        {200, {{150, true}, {100, false}}, 120},
        {5, {{1, true}, {1, false}}, 2},  // 2.5
        {7, {{1, nullptr}, {1, false}}, 4},  // 3.5
        {30, {{100, true}}, 30},
        {50, {}, 50},
        {50, {{0, false}}, 50},
        {90, {{30, false}, {30, false}}, 0},
    };
    for (const auto& r : rows) {
        json tasks = json::array();
        for (const auto& t : r.tasks) {
            json task = report_task("t", t.minutes);
            if (t.aligned.is_null())
                task.erase("aligned");
            else
                task["aligned"] = t.aligned;
            tasks.push_back(task);
        }
        json data = day_report("2026-12-14", r.active, tasks);
        finalize_metrics(data);
        EXPECT_EQ(data["aligned_minutes"], r.aligned) << r.active << " " << tasks;
        EXPECT_EQ(data["alert"], r.aligned < 120);
    }
}

TEST(FinalMetrics, CountsAlertAndToolingScore) {
    json done = report_task("a", 30, tools("skills"));
    done["status"] = "abouti";
    json dropped = report_task("b", 30);
    dropped["status"] = "abandonne";
    json other = report_task("c", 30);
    other["status"] = "Abouti";
    json data = day_report("2026-12-14", 90, json::array({done, dropped, other}));
    data["min_minutes"] = 60;
    finalize_metrics(data);
    EXPECT_EQ(data["n_done"], 1);
    EXPECT_EQ(data["n_abandoned"], 1);
    EXPECT_EQ(data["aligned_minutes"], 90);
    EXPECT_EQ(data["alert"], false);
    EXPECT_EQ(data["tooling_score"], 33);

    // A score already set stays; the objective defaults to 120 minutes.
    data["tooling_score"] = 80;
    data.erase("min_minutes");
    finalize_metrics(data);
    EXPECT_EQ(data["tooling_score"], 80);
    EXPECT_EQ(data["alert"], true);

    json empty = day_report("2026-12-14", 0, json::array());
    empty["min_minutes"] = 0;
    finalize_metrics(empty);
    EXPECT_EQ(empty["alert"], false);
    EXPECT_EQ(empty["tooling_score"], nullptr);
}

TEST(FinalMetrics, MalformedTasksChangeNoFigure) {
    json bad = report_task("b", 0);
    bad["duration_min"] = "une heure";
    json data = day_report("2026-12-14", 100, json::array({report_task("a", 30), bad}));
    data["aligned_minutes"] = 100;
    data["alert"] = true;
    EXPECT_THROW(finalize_metrics(data), std::exception);
    EXPECT_EQ(data["aligned_minutes"], 100);
    EXPECT_EQ(data["alert"], true);
    EXPECT_EQ(data["n_done"], 0);
}

class EvaluationTest : public testing_support::BackendTest {
protected:
    log_lines log;

    // Four tasks, one tooled and with a team skill.
    json four_tasks_report() const {
        json tasks = json::array();
        for (int i = 0; i < 4; ++i) tasks.push_back(report_task("Tâche " + std::to_string(i), 20 + 10 * i));
        tasks[1]["tools"]["skills"] = json::array({"equipe:brief"});
        return day_report("2026-12-14", 100, tasks);
    }
    json answer_for(json elements) const {
        return {{"ai", true}, {"tasks", std::move(elements)}, {"scores", {{"global", 50}}}, {"verdict", "v"}};
    }
};

TEST_F(EvaluationTest, NothingToEvaluateWithoutTasks) {
    json data = day_report("2026-12-14", 0, json::array());
    json before = data;
    EXPECT_FALSE(ai_daily(cfg(), data, log.fn()));
    EXPECT_EQ(data, before);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(received("summarize").empty());
}

TEST_F(EvaluationTest, PayloadAndTheLocalBackendsEvaluation) {
    json data = four_tasks_report();
    data["sessions"][0]["requests"][0]["text"] = std::string(500, 'x');
    data["sessions"][2].erase("folder");
    data.erase("min_minutes");
    EXPECT_TRUE(ai_daily(cfg(), data, log.fn()));

    json sent = only_payload("summarize");
    EXPECT_EQ(keys_of(sent), (std::vector<std::string>{"mode", "collaborator", "date", "active_minutes",
                                                        "aligned_minutes", "objective_minutes", "tooling_score",
                                                        "team_skills", "tasks"}));
    EXPECT_EQ(sent["mode"], "daily");
    EXPECT_EQ(sent["aligned_minutes"], nullptr);
    EXPECT_EQ(sent["objective_minutes"], 120);
    EXPECT_EQ(sent["tooling_score"], 21);  // 30 of 140 minutes
    EXPECT_EQ(sent["team_skills"], json::array({"equipe:brief"}));
    EXPECT_EQ(keys_of(sent["tasks"][0]), (std::vector<std::string>{"title", "summary", "source", "folder", "duration_min",
                                                                    "n_requests", "content", "tools", "requests"}));
    EXPECT_EQ(sent["tasks"][0]["requests"][0]["text"], std::string(180, 'x'));
    EXPECT_EQ(sent["tasks"][2]["folder"], "");

    EXPECT_EQ(data["tooling_score"], 21);
    EXPECT_EQ(data["sessions"][1]["tooled"], true);
    EXPECT_EQ(keys_of(data["scores"]), (std::vector<std::string>{"formulation", "mastery", "pugnacity", "global"}));
    EXPECT_EQ(data["relevance_score"], data["scores"]["global"]);
    for (const json& task : data["sessions"]) EXPECT_NE(task["status"], "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "  [IA] évaluation globale du jour (4 tâche(s)) : global " +
                                common::as_text(data["relevance_score"]) + "/100.");
}

TEST_F(EvaluationTest, AnswersThatAreNotAppliedChangeNoText) {
    const std::string kept = ") -> résumé mécanique conservé.";
    struct row {
        json script;
        std::string line;
    } rows[] = {
        {{{"body", {{"ai", true}, {"detail", "trois"}, {"tasks", json::array({{{"i", 0}}, {{"i", 1}}, {{"i", 2}}})},
                    {"scores", {{"global", 90}}}}}},
         "  [IA] évaluation non appliquée (trois" + kept},
        {{{"body", {{"ai", false}, {"detail", "quota dépassé"}}}}, "  [IA] évaluation non appliquée (quota dépassé" + kept},
        // A server's text: one line, its first 200 characters.
        {{{"body", {{"ai", false}, {"detail", "\u202equota\n" + std::string(100'000, 'q')}}}},
         "  [IA] évaluation non appliquée (\\u202equota\\n" + std::string(193, 'q') + kept},
        {{{"body", json::object()}}, "  [IA] évaluation non appliquée (" + kept},
        {{{"status", 500}}, "  [IA] évaluation indisponible (HTTP 500 Internal Server Error" + kept},
        {{{"raw", "pas du json"}}, "  [IA] évaluation indisponible (réponse du serveur illisible : JSON invalide (« pas du json »)" + kept},
    };
    for (const auto& r : rows) {
        json s = r.script;
        s["function"] = "summarize";
        script(s);
        log.lines.clear();
        json data = four_tasks_report();
        json before = data;
        EXPECT_FALSE(ai_daily(cfg(), data, log.fn())) << s;
        EXPECT_EQ(log.lines, std::vector<std::string>{r.line}) << s;
        // Only the tooling score, the team skills and the tooled marks are set.
        EXPECT_EQ(data["tooling_score"], 21);
        EXPECT_EQ(data["team_skills"], json::array({"equipe:brief"}));
        for (json& task : data["sessions"]) task.erase("tooled");
        data["tooling_score"] = nullptr;
        data["team_skills"] = json::array();
        EXPECT_EQ(data, before) << s;
    }
}

TEST_F(EvaluationTest, AcceptedAnswerIsMatchedByIndexAndFiltered) {
    json elements = json::array({
        {{"i", 3}, {"title", "  Quatrième  "}, {"status", "en_cours"}},
        {{"i", "2"}, {"title", ""}, {"summary", "   "}, {"status", " abandonne "}, {"category", "rédaction"}},
        {{"i", 1.0}, {"status", "ABOUTI"}, {"aligned", "false"}, {"category", " analyse "}},
        {{"i", 0}, {"title", "Première"}, {"summary", "Résumé"}, {"status", "abouti"}, {"aligned", false}},
    });
    json answer = {
        {"ai", true},
        {"tasks", elements},
        {"scores", {{"global", 70}, {"formulation", 87.9}, {"mastery", "90"}, {"pugnacity", -3.7}, {"autre", 1}}},
        {"verdict", std::string(500, 'v')},
        {"synthesis", json::array({"un", "", " deux ", "   ", "trois", "quatre", "cinq", "six"})},
        {"advice", json::array({"a", "b", "c", "d"})},
        {"strength", " " + std::string(400, 's') + " "},
        {"habit", " Relire "},
        {"ignored", true},
    };
    script({{"function", "summarize"}, {"body", answer}});
    json data = four_tasks_report();
    ASSERT_TRUE(ai_daily(cfg(), data, log.fn()));

    const json& t = data["sessions"];
    EXPECT_EQ(t[0]["title"], "Première");
    EXPECT_EQ(t[0]["summary"], "Résumé");
    EXPECT_EQ(t[0]["status"], "abouti");
    EXPECT_EQ(t[0]["aligned"], false);
    EXPECT_EQ(t[1]["title"], "Tâche 1");
    EXPECT_EQ(t[1]["status"], "");  // letter case counts
    EXPECT_EQ(t[1]["aligned"], true);  // only a JSON boolean counts
    EXPECT_EQ(t[1]["category"], "analyse");
    EXPECT_EQ(t[2]["title"], "Tâche 2");
    EXPECT_EQ(t[2]["summary"], four_tasks_report()["sessions"][2]["summary"]);
    EXPECT_EQ(t[2]["status"], "abandonne");
    EXPECT_EQ(t[2]["category"], "rédaction");
    EXPECT_EQ(t[3]["title"], "Quatrième");
    EXPECT_EQ(t[3]["status"], "en_cours");

    EXPECT_EQ(data["scores"], json({{"formulation", 87}, {"pugnacity", -3}, {"global", 70}}));
    EXPECT_EQ(keys_of(data["scores"]), (std::vector<std::string>{"formulation", "pugnacity", "global"}));
    EXPECT_EQ(data["relevance_score"], 70);
    EXPECT_EQ(data["verdict"], std::string(400, 'v'));
    EXPECT_EQ(data["synthesis"], json::array({"un", "deux", "trois", "quatre"}));
    EXPECT_EQ(data["advice"], json::array({"a", "b", "c"}));
    EXPECT_EQ(data["strength"], std::string(300, 's'));
    EXPECT_EQ(data["habit"], "Relire");
    EXPECT_FALSE(data.contains("ignored"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"  [IA] évaluation globale du jour (4 tâche(s)) : global 70/100."});

    // Without usable indexes, elements go by position; without scores, the
    // scores stay.
    script({{"function", "summarize"},
            {"body", {{"ai", "oui"}, {"tasks", json::array({{{"title", "A"}}, {{"i", "x"}, {"title", "B"}},
                                                           {{"i", 9}, {"title", "C"}}, {{"i", nullptr}, {"title", "D"}}})}}}});
    log.lines.clear();
    ASSERT_TRUE(ai_daily(cfg(), data, log.fn()));
    EXPECT_EQ(data["sessions"][0]["title"], "A");
    EXPECT_EQ(data["sessions"][3]["title"], "D");
    EXPECT_EQ(data["relevance_score"], 70);
    EXPECT_EQ(data["verdict"], "");
    EXPECT_EQ(log.lines, std::vector<std::string>{"  [IA] évaluation globale du jour (4 tâche(s)) : global 70/100."});
}

TEST_F(EvaluationTest, MalformedAcceptedAnswersRaise) {
    struct row {
        json answer;
        const char* first_title;  // what the first task's title became
    } rows[] = {
        {{{"ai", true}, {"tasks", json::array({{{"title", "Nouveau"}}, "pas un objet", json::object(), json::object()})}},
         "Nouveau"},
        {{{"ai", true}, {"tasks", json::array({{{"title", 5}}, json::object(), json::object(), json::object()})}},
         "Tâche 0"},
        {{{"ai", true}, {"tasks", json::array({{{"title", "Nouveau"}}, json::object(), json::object(), json::object()})},
          {"verdict", "v"}, {"scores", json::array({1})}},
         "Nouveau"},
        {{{"ai", true}, {"tasks", json::array({{{"title", "Nouveau"}}, json::object(), json::object(), json::object()})},
          {"scores", {{"global", 10}}}, {"synthesis", "pas une liste"}},
         "Nouveau"},
        {{{"ai", true}, {"tasks", {{"0", json::object()}}}}, "Tâche 0"},
        {json::array({1, 2}), "Tâche 0"},
    };
    for (const auto& r : rows) {
        script({{"function", "summarize"}, {"body", r.answer}});
        json data = four_tasks_report();
        EXPECT_THROW(ai_daily(cfg(), data, log.fn()), std::exception) << r.answer;
        EXPECT_EQ(data["sessions"][0]["title"], r.first_title) << r.answer;
        // The day-level fields are applied together or not at all.
        EXPECT_EQ(data["verdict"], "") << r.answer;
        EXPECT_EQ(data["scores"], json::object()) << r.answer;
        EXPECT_EQ(data["tooling_score"], 21) << r.answer;
    }
}

}  // namespace
}  // namespace tavelin::server
