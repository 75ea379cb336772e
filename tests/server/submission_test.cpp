#include "server/submission.h"

#include <gtest/gtest.h>

#include "backend_support.h"
#include "server/evaluation.h"
#include "server/report_fixture.h"
#include "test_support.h"

namespace tavelin::server {
namespace {

using testing_support::day_report;
using testing_support::env_override;
using testing_support::keys_of;
using testing_support::log_lines;
using testing_support::report_task;

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

class SubmissionTest : public testing_support::BackendTest {
protected:
    env_override machine{"COMPUTERNAME", "PC-TEST"};
    log_lines log;

    config::settings identified_cfg() const {
        config::settings c = cfg();
        c.collaborator = "Léa Martin";
        c.collaborator_email = "lea@example.com";
        return c;
    }
};

TEST_F(SubmissionTest, ReportPayloadHasItsMembersInOrderWithDefaults) {
    json first = report_task("Préparer la revue", 40);
    first.erase("folder");
    first.erase("aligned");
    first.erase("content");
    first["requests"] = json::array();
    for (int i = 0; i < 75; ++i) first["requests"].push_back({{"t", "10:00"}, {"text", repeat("é", 1000)}});
    json second = report_task("Répondre au client", 20);
    second["status"] = "abouti";
    second["aligned"] = false;
    second["tools"] = json::object();
    second["requests"] = json::array({json::object(), {{"t", "11:00"}, {"text", nullptr}}});
    json data = day_report("2026-12-14", 55, json::array({first, second}));
    for (const char* absent : {"min_minutes", "n_done", "aligned_minutes"}) data.erase(absent);
    data["n_abandoned"] = 1;

    config::settings c = cfg();  // no identity
    EXPECT_TRUE(send_email(c, data, log.fn()));
    json sent = only_payload("send-report");
    EXPECT_EQ(keys_of(sent),
              (std::vector<std::string>{"collaborator", "collaborator_email", "report_date", "active_minutes",
                                        "aligned_minutes", "n_tasks", "n_requests", "min_minutes", "under_threshold",
                                        "synthesis", "advice", "strength", "verdict", "habit", "deliverables",
                                        "scores", "tooling_score", "n_done", "n_abandoned", "tasks", "machine",
                                        "app_version", "usage", "output"}));
    EXPECT_EQ(sent["usage"], data["usage"]);
    EXPECT_EQ(sent["output"], data["output"]);
    EXPECT_EQ(sent["collaborator"], "(inconnu)");
    EXPECT_EQ(sent["collaborator_email"], "");
    EXPECT_EQ(sent["report_date"], "2026-12-14");
    EXPECT_EQ(sent["aligned_minutes"], nullptr);
    EXPECT_EQ(sent["min_minutes"], 120);
    EXPECT_EQ(sent["under_threshold"], true);
    EXPECT_EQ(sent["synthesis"], json::array());
    EXPECT_EQ(sent["scores"], json::object());
    EXPECT_EQ(sent["n_done"], 0);
    EXPECT_EQ(sent["n_abandoned"], 1);
    EXPECT_EQ(sent["machine"], "PC-TEST");
    EXPECT_EQ(sent["app_version"], config::APP_VERSION);

    const json& t1 = sent["tasks"][0];
    EXPECT_EQ(keys_of(t1), (std::vector<std::string>{"title", "duration_min", "source", "folder", "n_requests", "start",
                                                      "end", "summary", "content", "category", "status", "aligned",
                                                      "tools", "requests", "usage", "output"}));
    EXPECT_EQ(t1["usage"], first["usage"]);
    EXPECT_EQ(t1["output"], first["output"]);
    EXPECT_EQ(t1["folder"], "");
    EXPECT_EQ(t1["content"], "");
    EXPECT_EQ(t1["status"], nullptr);
    EXPECT_EQ(t1["aligned"], true);
    EXPECT_EQ(t1["requests"].size(), 60u);
    EXPECT_EQ(t1["requests"][59]["text"], repeat("é", 300));
    const json& t2 = sent["tasks"][1];
    EXPECT_EQ(t2["status"], "abouti");
    EXPECT_EQ(t2["aligned"], false);
    EXPECT_EQ(t2["tools"], json::object());
    EXPECT_EQ(t2["requests"], json::array({{{"t", ""}, {"text", ""}}, {{"t", "11:00"}, {"text", ""}}}));

    // On the wire every accent is an escape.
    std::string raw = received("send-report")[0]["body"];
    EXPECT_NE(raw.find("\"Pr\\u00e9parer la revue\""), std::string::npos);
}

// The two payloads cut a task's requests alike and differ in one way: the
// report keeps a null time as the transcript gave it, the evaluation sends
// "" for any time that holds nothing.
TEST_F(SubmissionTest, RequestTimesAsEachPayloadSendsThem) {
    json task = report_task("Préparer la revue", 40);
    task["requests"] = json::array({{{"t", nullptr}, {"text", "a"}},
                                    {{"text", "b"}},
                                    {{"t", ""}, {"text", "c"}},
                                    {{"t", false}, {"text", "d"}},
                                    {{"t", "10:05"}, {"text", nullptr}}});
    struct {
        const char* payload;
        json times;
    } cases[] = {{"send-report", json::array({nullptr, "", "", false, "10:05"})},
                 {"summarize", json::array({"", "", "", "", "10:05"})}};
    json data = day_report("2026-12-14", 40, json::array({task}));
    ASSERT_TRUE(send_email(cfg(), data, log.fn()));
    ai_daily(cfg(), data, log.fn());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const json requests = only_payload(c.payload)["tasks"][0]["requests"];
        ASSERT_EQ(requests.size(), 5u);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i]["t"], c.times[i]) << i;
            EXPECT_EQ(requests[i]["text"], json::array({"a", "b", "c", "d", ""})[i]) << i;
        }
    }
    // Both cut the list and the texts the same way, each at its length.
    json many = json::array();
    for (int i = 0; i < 75; ++i) many.push_back({{"t", "09:00"}, {"text", repeat("é", 400)}});
    task["requests"] = many;
    for (auto [chars, form] : {std::pair{SENT_REQUEST_CHARS, empty_time::missing_only},
                               std::pair{AI_REQUEST_CHARS, empty_time::missing_or_empty}}) {
        json cut = request_entries(task, chars, form);
        ASSERT_EQ(cut.size(), 60u);
        EXPECT_EQ(cut[59], json({{"t", "09:00"}, {"text", repeat("é", chars)}}));
    }
}

TEST_F(SubmissionTest, AnswerDecidesWhetherTheDayWasRecorded) {
    const std::string attention_skip = "  [envoi] ATTENTION : rapport ignoré par le serveur (";
    const std::string tail_skip = ") — aucun transcript Claude détecté sur ce poste.";
    struct row {
        json answer;
        bool recorded;
        std::string last_line;  // "" when no ATTENTION line is expected
    } rows[] = {
        {json::object(), true, ""},
        {{{"skipped", "pas de transcript"}, {"db", true}}, false, attention_skip + "pas de transcript" + tail_skip},
        {{{"skipped", true}}, false, attention_skip + "true" + tail_skip},
        {{{"skipped", ""}, {"db", nullptr}}, true, ""},
        {{{"skipped", 0}, {"db", true}}, true, ""},
        {{{"db", false}, {"dbDetail", repeat("é", 250)}}, false,
         "  [envoi] ATTENTION : écriture en base refusée — " + repeat("é", 200)},
        {{{"db", 0}}, true, ""},
    };
    for (const auto& r : rows) {
        script({{"function", "send-report"}, {"body", r.answer}});
        log.lines.clear();
        EXPECT_EQ(send_email(identified_cfg(), day_report("2026-12-13", 30, json::array()), log.fn()), r.recorded)
            << r.answer;
        ASSERT_EQ(log.lines.size(), r.last_line.empty() ? 2u : 3u) << r.answer;
        EXPECT_EQ(log.lines[0], "  [envoi] rapport transmis à la fonction serveur (upsert + email côté serveur).");
        EXPECT_EQ(log.lines[1], "  [envoi] réponse : " + std::string(common::cp_head(common::dump_line(r.answer, false), 200)));
        if (!r.last_line.empty()) {
            EXPECT_EQ(log.lines[2], r.last_line);
        }
    }
}

TEST_F(SubmissionTest, FailedSubmissionsRaise) {
    // The answer line holds at most 200 characters after its prefix, even
    // when the answer does not end up accepted.
    script({{"function", "send-report"}, {"body", json::array({repeat("é", 500)})}});
    EXPECT_THROW(send_email(identified_cfg(), day_report("2026-12-13", 30, json::array()), log.fn()), std::exception);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1], "  [envoi] réponse : " + std::string(common::cp_head("[\"" + repeat("é", 500), 200)));

    log.lines.clear();
    script({{"function", "send-report"}, {"status", 500}});
    EXPECT_THROW(send_email(identified_cfg(), day_report("2026-12-13", 30, json::array()), log.fn()), std::exception);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SubmissionTest, SameDaySentTwiceLeavesTheSecondReport) {
    config::settings c = identified_cfg();
    c.collaborator = "Léa Deux-Envois";
    json report = day_report("2026-12-10", 30, json::array({report_task("Rédiger", 30)}));
    ASSERT_TRUE(send_email(c, report));
    report["total_active_minutes"] = 45;
    ASSERT_TRUE(send_email(c, report));
    json stored = admin_get("/_admin/reports?collaborator=L%C3%A9a%20Deux-Envois");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["report_date"], "2026-12-10");
    EXPECT_EQ(stored[0]["payload"]["active_minutes"], 45);
}

TEST_F(SubmissionTest, Heartbeat) {
    EXPECT_TRUE(ping_install(identified_cfg(), log.fn()));
    EXPECT_TRUE(ping_install(identified_cfg(), log.fn(), "error", "2026-12-14"));
    json first = received("register-install")[0];
    json second = received("register-install")[1];
    EXPECT_EQ(common::parse_json(first["body"].get<std::string>(), false),
              json({{"collaborator", "Léa Martin"},
                    {"collaborator_email", "lea@example.com"},
                    {"machine", "PC-TEST"},
                    {"app_version", config::APP_VERSION}}));
    EXPECT_EQ(keys_of(*common::parse_json(second["body"].get<std::string>(), false)),
              (std::vector<std::string>{"collaborator", "collaborator_email", "machine", "app_version",
                                        "last_run_status", "last_report_date"}));
    EXPECT_EQ(log.lines, std::vector<std::string>(2, "  [poste] enregistrement/heartbeat OK."));

    log.lines.clear();
    script({{"function", "register-install"}, {"status", 500}});
    EXPECT_FALSE(ping_install(cfg(), log.fn(), "ok"));
    config::settings c = cfg();
    c.install_function_url.url = "";
    EXPECT_FALSE(ping_install(c, log.fn()));
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "  [poste] enregistrement échoué : HTTP 500 Internal Server Error",
                             "  [poste] enregistrement échoué : config manquante : install_function_url"}));
    json refused = received("register-install").at(2);
    EXPECT_EQ(common::parse_json(refused["body"].get<std::string>(), false).value_or(json())["collaborator"], "(inconnu)");

    // Without a callback nothing is written, whatever happens.
    EXPECT_FALSE(ping_install(c));
    EXPECT_TRUE(ping_install(cfg()));
}

TEST_F(SubmissionTest, ServerObjective) {
    const std::string failed = "  [objectif] lecture serveur échouée (";
    const std::string kept = ") -> valeur locale conservée.";
    struct row {
        json answer;
        std::optional<long long> minutes;
        std::string line;
    } rows[] = {
        {{{"objective_minutes", 150}}, 150, ""},
        {{{"objective_minutes", "150"}}, 150, ""},
        {{{"objective_minutes", " 90 "}}, 90, ""},
        {{{"objective_minutes", 150.9}}, 150, ""},
        {{{"objective_minutes", -3}}, std::nullopt, ""},
        {{{"objective_minutes", 0}}, std::nullopt, ""},
        {{{"objective_minutes", nullptr}}, std::nullopt, ""},
        {{{"objective_minutes", ""}}, std::nullopt, ""},
        {json::object(), std::nullopt, ""},
        {{{"objective_minutes", "abc"}}, std::nullopt, failed + "objectif illisible : \"abc\"" + kept},
        {{{"objective_minutes", "12.5"}}, std::nullopt, failed + "objectif illisible : \"12.5\"" + kept},
        {{{"objective_minutes", true}}, std::nullopt, failed + "objectif illisible : true" + kept},
        {{{"objective_minutes", json::array()}}, std::nullopt, failed + "objectif illisible : []" + kept},
        {json::array({150}), std::nullopt, failed + "réponse inattendue du serveur : [150]" + kept},
    };
    for (const auto& r : rows) {
        script({{"function", "get-settings"}, {"body", r.answer}});
        log.lines.clear();
        EXPECT_EQ(fetch_objective(cfg(), log.fn()), r.minutes) << r.answer;
        EXPECT_EQ(log.lines, r.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.line})
            << r.answer;
    }
    EXPECT_EQ(common::parse_json(received("get-settings")[0]["body"].get<std::string>(), false),
              json({{"collaborator", ""}}));
    EXPECT_EQ(fetch_objective(identified_cfg()), 120);  // the local backend's own answer
}

TEST_F(SubmissionTest, DeliverablesListing) {
    config::settings c = identified_cfg();
    c.timezone = "Europe/Sofia";
    json data = day_report("2026-01-14", 30, json::array());
    script({{"function", "get-deliverables"},
            {"body",
             {{"ok", true},
              {"folder", "Acme/challenge-3/Léa"},
              {"items", json::array({{{"path", "rapport.md"}, {"time", "2026-01-15T08:15:00Z"}},
                                     {{"path", "b.txt"}, {"time", 17}},
                                     {{"path", "c.txt"}},
                                     {{"path", "d.txt"}, {"time", "hier"}}})}}}});
    EXPECT_TRUE(fetch_deliverables(c, data, log.fn()));
    EXPECT_EQ(only_payload("get-deliverables"), json({{"collaborator", "Léa Martin"}, {"date", "2026-01-14"}}));
    EXPECT_EQ(data["deliverables"]["folder"], "Acme/challenge-3/Léa");
    const json& items = data["deliverables"]["items"];
    EXPECT_EQ(items[0], json({{"path", "rapport.md"}, {"time", "2026-01-15T08:15:00Z"}, {"hm", "10:15"}}));
    for (int i : {1, 2, 3}) EXPECT_EQ(items[i]["hm"], "") << i;
    EXPECT_EQ(log.lines, std::vector<std::string>{"  [livrables] 4 fichier(s) déposé(s) sur GitHub (dossier Acme/challenge-3/Léa)."});

    log.lines.clear();
    script({{"function", "get-deliverables"}, {"body", {{"ok", true}, {"folder", nullptr}}}});
    EXPECT_TRUE(fetch_deliverables(c, data, log.fn()));
    EXPECT_EQ(data["deliverables"], json({{"folder", nullptr}, {"items", json::array()}}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"  [livrables] 0 fichier(s) déposé(s) sur GitHub (pas de dossier)."});
}

TEST_F(SubmissionTest, DeliverablesFallBackWithoutTheSection) {
    json data = day_report("2026-01-14", 30, json::array());
    config::settings c = identified_cfg();
    struct row {
        json script;
        std::string line;
    } rows[] = {
        {{{"body", {{"ok", false}, {"items", json::array()}}}}, ""},
        {{{"body", {{"items", json::array({{{"time", "2026-01-15T08:15:00Z"}}})}}}}, ""},
        {{{"body", {{"ok", true}, {"items", json::array({3})}}}},
         "  [livrables] indisponible (livrable illisible : 3) -> section omise."},
        {{{"status", 502}}, "  [livrables] indisponible (HTTP 502 Bad Gateway) -> section omise."},
    };
    for (const auto& r : rows) {
        json s = r.script;
        s["function"] = "get-deliverables";
        script(s);
        log.lines.clear();
        EXPECT_FALSE(fetch_deliverables(c, data, log.fn())) << s;
        EXPECT_EQ(data["deliverables"], nullptr) << s;
        EXPECT_EQ(log.lines, r.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.line}) << s;
    }

    // Without a name there is nothing to ask.
    admin_post("/_admin/reset", json::object());
    EXPECT_FALSE(fetch_deliverables(cfg(), data, log.fn()));
    EXPECT_TRUE(received("get-deliverables").empty());
}

// What the server writes stays inside its own log line, shows at most its
// first 200 characters, and a flag that says "false" in a text is false.
TEST_F(SubmissionTest, ServerTextsNeverForgeLogLines) {
    const std::string forged = "x\n2026-12-16 06:00:00    [envoi] FORGED\r\u2028\x1b\u202e" + repeat("é", 100'000);
    script({{"function", "send-report"}, {"body", {{"skipped", forged}}}});
    EXPECT_FALSE(send_email(identified_cfg(), day_report("2026-12-13", 30, json::array()), log.fn()));
    script({{"function", "send-report"}, {"body", {{"db", false}, {"dbDetail", forged}}}});
    EXPECT_FALSE(send_email(identified_cfg(), day_report("2026-12-13", 30, json::array()), log.fn()));
    json data = day_report("2026-01-14", 30, json::array());
    script({{"function", "get-deliverables"}, {"body", {{"ok", true}, {"folder", forged}}}});
    EXPECT_TRUE(fetch_deliverables(identified_cfg(), data, log.fn()));
    ASSERT_EQ(log.lines.size(), 7u);
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
        EXPECT_EQ(line.find("\u2028"), std::string::npos) << line;
        EXPECT_EQ(line.find("\u202e"), std::string::npos) << line;
    }
    const std::string escaped = "x\\n2026-12-16 06:00:00    [envoi] FORGED\\r\\u2028\\x1b\\u202e" + repeat("é", 157);
    EXPECT_EQ(log.lines[2], "  [envoi] ATTENTION : rapport ignoré par le serveur (" + escaped +
                                ") — aucun transcript Claude détecté sur ce poste.");
    EXPECT_EQ(log.lines[5], "  [envoi] ATTENTION : écriture en base refusée — " + escaped);
    EXPECT_EQ(log.lines[6], "  [livrables] 0 fichier(s) déposé(s) sur GitHub (dossier " + escaped + ").");

    log.lines.clear();
    for (json ok : {json("false"), json(" FALSE "), json("0")}) {
        script({{"function", "get-deliverables"}, {"body", {{"ok", ok}, {"folder", "A"}}}});
        EXPECT_FALSE(fetch_deliverables(identified_cfg(), data, log.fn())) << ok;
    }
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace tavelin::server
