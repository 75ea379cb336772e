#include "server/call_record.h"

#include <gtest/gtest.h>

#include "backend_support.h"
#include "common/base64.h"
#include "common/french_time.h"
#include "disclosure/sent_page.h"
#include "platform/local_time.h"
#include "run/run_state.h"
#include "server/client.h"
#include "server/evaluation.h"
#include "server/report_fixture.h"
#include "server/submission.h"
#include "workfolders/deliverable_push.h"
#include "workfolders/work_tree.h"

namespace tavelin::server {
namespace {

namespace fs = std::filesystem;
using testing_support::log_lines;
using testing_support::write_text;

class CallRecord : public testing_support::BackendTest {
protected:
    log_lines log;

    config::settings identified() const {
        config::settings c = cfg();
        c.collaborator = "Léa Martin";
        c.collaborator_email = "lea@example.com";
        c.work_root = common::path_text(install_home.path() / "travail");
        return c;
    }
    static std::vector<json> records() { return read_call_records(platform::local_today()); }
    // The bodies an endpoint received, parsed, oldest first.
    std::vector<json> bodies(const std::string& endpoint) const {
        std::vector<json> out;
        for (const json& r : received(endpoint))
            out.push_back(common::parse_json(r["body"].get<std::string>(), false).value_or(json()));
        return out;
    }
    // A push as the record shows it: each file by path, size and fingerprint.
    static json as_recorded(json body) {
        if (!body.contains("files")) return body;
        for (json& f : body["files"]) {
            std::string bytes = common::base64_decode(f["b64"].get<std::string>()).value_or("");
            f = {{"path", f["path"]}, {"octets", bytes.size()}, {"empreinte", workfolders::_blob_sha(bytes)}};
        }
        return body;
    }
};

// Each of the eight functions, called as the run calls it: one line each,
// the function's name, the day its payload is about, the result and the
// payload the server received (a push's files without their content).
TEST_F(CallRecord, EveryFunctionLeavesItsLine) {
    const config::settings c = identified();
    json task = testing_support::report_task("Préparer l'atelier", 30);
    const fs::path root = install_home.path() / "Acme" / "challenge-1" / "Lea";
    write_text(root / "plan.md", "# Plan\n");
    write_text(root / "notes.txt", "é");
    task["cwds"] = json::array({common::path_text(root / "src")});
    json report = testing_support::day_report("2026-03-02", 30, json::array({task}));
    script({{"function", "summarize"}, {"body", {{"ai", true}, {"tasks", json::array({json::object()})}}}});
    script({{"function", "get-deliverables"}, {"body", {{"ok", true}, {"items", json::array()}}}});

    ping_install(c, log.fn(), "ok", "2026-03-02");
    fetch_objective(c, log.fn());
    run::fetch_recorded_days(c, log.fn());
    workfolders::ensure_work_folders(c, log.fn());
    ai_daily(c, report, log.fn());
    workfolders::push_work_folders(c, report, log.fn());
    fetch_deliverables(c, report, log.fn());
    EXPECT_TRUE(send_email(c, report, log.fn()));

    struct expected {
        const char* function;
        json day;
    } order[] = {{"register-install", "2026-03-02"}, {"get-settings", nullptr},     {"get-trend", nullptr},
                 {"get-challenges", nullptr},        {"summarize", "2026-03-02"},   {"push-deliverables", "2026-03-02"},
                 {"push-deliverables", "2026-03-02"}, {"get-deliverables", "2026-03-02"}, {"send-report", "2026-03-02"}};
    const std::vector<json> got = records();
    ASSERT_EQ(got.size(), std::size(order));
    std::map<std::string, std::size_t> seen;
    for (std::size_t k = 0; k < got.size(); ++k) {
        const json& r = got[k];
        EXPECT_EQ(testing_support::keys_of(r), (std::vector<std::string>{"le", "fonction", "jour", "resultat", "contenu"}));
        EXPECT_EQ(r["fonction"], order[k].function);
        EXPECT_EQ(r["jour"], order[k].day) << r["fonction"];
        EXPECT_EQ(r["resultat"], "accepte") << r["fonction"];
        EXPECT_TRUE(common::parse_iso(r["le"].get<std::string>()).has_value()) << r["le"];
        std::vector<json> sent = bodies(order[k].function);
        std::size_t i = seen[order[k].function]++;
        ASSERT_LT(i, sent.size());
        EXPECT_EQ(r["contenu"], as_recorded(sent[i])) << r["fonction"];
    }
    // The push's record: names, sizes and fingerprints, never the content.
    const json& push = got[6]["contenu"];
    EXPECT_EQ(push["action"], "push");
    ASSERT_EQ(push["files"].size(), 2u);
    for (const json& f : push["files"]) {
        EXPECT_EQ(testing_support::keys_of(f), (std::vector<std::string>{"path", "octets", "empreinte"}));
        EXPECT_EQ(f["octets"], f["path"] == "plan.md" ? 7 : 2);
        EXPECT_EQ(f["empreinte"], workfolders::_blob_sha(f["path"] == "plan.md" ? "# Plan\n" : "é"));
    }
    EXPECT_EQ(common::dump_line(push).find("b64"), std::string::npos);
    EXPECT_TRUE(log.lines.end() == std::find_if(log.lines.begin(), log.lines.end(), [](const std::string& l) {
                    return l.find("[envois]") != std::string::npos;
                }));
}

// Accepted, refused by the server, failed with the caller's reason.
TEST_F(CallRecord, TheThreeResults) {
    const config::settings c = identified();
    json report = testing_support::day_report("2026-03-02", 30, json::array({testing_support::report_task("x", 30)}));
    script({{"function", "send-report"}, {"body", {{"ok", true}, {"skipped", "aucun transcript"}}}});
    EXPECT_FALSE(send_email(c, report, log.fn()));
    script({{"function", "send-report"}, {"body", {{"ok", true}, {"db", false}}}});
    EXPECT_FALSE(send_email(c, report, log.fn()));
    script({{"function", "send-report"}, {"status", 500}, {"body", {{"ok", true}}}});
    EXPECT_THROW(send_email(c, report, log.fn()), std::exception);
    script({{"function", "send-report"}, {"raw", "[1]"}});
    EXPECT_THROW(send_email(c, report, log.fn()), std::exception);
    script({{"function", "get-deliverables"}, {"body", {{"ok", false}}}});
    EXPECT_FALSE(fetch_deliverables(c, report, log.fn()));
    script({{"function", "summarize"}, {"body", {{"ai", false}, {"detail", "quota"}}}});
    EXPECT_FALSE(ai_daily(c, report, log.fn()));
    script({{"function", "get-settings"}, {"body", {{"objective_minutes", "beaucoup"}}}});
    EXPECT_FALSE(fetch_objective(c, log.fn()));
    config::settings missing = c;
    missing.install_function_url.url = "";
    EXPECT_FALSE(ping_install(missing, log.fn()));

    std::vector<std::string> results;
    for (const json& r : records()) results.push_back(r["fonction"].get<std::string>() + " " + r["resultat"].get<std::string>());
    EXPECT_EQ(results, (std::vector<std::string>{
                           "send-report refuse", "send-report refuse", "send-report echec : HTTP 500 Internal Server Error",
                           "send-report echec : réponse inattendue du serveur : [1]", "get-deliverables refuse",
                           "summarize refuse", "get-settings echec : objectif illisible : \"beaucoup\"",
                           "register-install echec : config manquante : install_function_url"}));
    // Every record keeps its payload, also when nothing was sent.
    EXPECT_EQ(records().back()["contenu"]["collaborator"], "Léa Martin");
}

// The diagnostic's probe is a call like any other: its line says what it sent
// ("{}") and whether the server answered 200.
TEST_F(CallRecord, TheProbeLeavesItsLine) {
    const config::settings c = identified();
    EXPECT_TRUE(_probe_function(c.settings_function_url, c.supabase_key, 10, 20));
    script({{"function", "get-settings"}, {"status", 500}});
    EXPECT_FALSE(_probe_function(c.settings_function_url, c.supabase_key, 10, 20));
    config::function_url missing = c.settings_function_url;
    missing.url = "";
    EXPECT_FALSE(_probe_function(missing, c.supabase_key, 10, 20));

    std::vector<std::string> results;
    for (const json& r : records()) {
        results.push_back(r["fonction"].get<std::string>() + " " + r["resultat"].get<std::string>());
        EXPECT_EQ(r["contenu"], json::object());
        EXPECT_EQ(r["jour"], json());
    }
    EXPECT_EQ(results, (std::vector<std::string>{"get-settings accepte", "get-settings echec : HTTP 500",
                                                 "get-settings echec : config manquante : settings_function_url"}));
    EXPECT_EQ(received("get-settings").size(), 2u);
}

// A record that cannot be written costs one line in the run log and
// nothing else: the call and its outcome are the same.
TEST_F(CallRecord, AFileThatCannotBeWrittenChangesNothingElse) {
    const config::settings c = identified();
    write_text(sent_dir(), "un fichier à la place du dossier");
    json report = testing_support::day_report("2026-03-02", 30, json::array({testing_support::report_task("x", 30)}));
    EXPECT_TRUE(send_email(c, report, log.fn()));
    ASSERT_EQ(log.lines.size(), 3u) << log.lines.back();
    EXPECT_TRUE(common::starts_with(log.lines[0], "  [envois] journal non écrit : ")) << log.lines[0];
    EXPECT_EQ(log.lines[1], "  [envoi] rapport transmis à la fonction serveur (upsert + email côté serveur).");
    EXPECT_EQ(bodies("send-report").size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(sent_dir()));
}

// Files of more than 90 days go at the start of a run; a file cut in the
// middle of a line by a power failure loses only that line.
TEST_F(CallRecord, NinetyDaysAndATornLastLine) {
    const common::civil_day today = platform::local_today();
    auto file = [&](int days_ago) { return sent_dir() / (common::format_day(common::add_days(today, -days_ago)) + ".jsonl"); };
    const std::string line = R"({"le": "2026-01-01T12:00:00", "fonction": "get-settings", "jour": null, "resultat": "accepte", "contenu": {}})";
    for (int d : {0, 1, 90, 91, 400}) write_text(file(d), line + "\n");
    write_text(sent_dir() / "notes.txt", "à garder");
    write_text(sent_dir() / "index.html", "<p>page</p>");
    EXPECT_EQ(prune_call_records(today), 2);
    for (int d : {0, 1, 90}) EXPECT_TRUE(fs::exists(file(d))) << d;
    for (int d : {91, 400}) EXPECT_FALSE(fs::exists(file(d))) << d;
    EXPECT_TRUE(fs::exists(sent_dir() / "notes.txt"));
    EXPECT_EQ(records().size(), 3u);

    // Today's file ends inside a line: that line is passed over, and the next
    // record still stands on a line of its own.
    write_text(file(0), line + "\n" + line.substr(0, 40));
    EXPECT_EQ(records().size(), 3u);
    ping_install(identified(), log.fn());
    std::vector<json> after = records();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after.back()["fonction"], "register-install");
    EXPECT_TRUE(log.lines.size() == 1 && log.lines[0] == "  [poste] enregistrement/heartbeat OK.");
}

// What cannot be read of a day's file is counted for that day, and a line too
// long to be read is told by its size: the other records of the file stand,
// the run log says it once, and the page stays small.
TEST_F(CallRecord, LinesThatCannotBeReadAreCountedForTheirDay) {
    const common::civil_day today = platform::local_today(), before = common::add_days(today, -2);
    auto file = [&](common::civil_day d) { return sent_dir() / (common::format_day(d) + ".jsonl"); };
    const std::string line = R"({"le": "2026-01-01T12:00:00", "fonction": "get-settings", "jour": null, "resultat": "accepte", "contenu": {}})";
    const std::string huge = R"({"le": "2026-01-01T12:00:00", "fonction": "send-report", "contenu": ")" +
                             std::string(MAX_RECORD_LINE_BYTES, 'a') + "\"}";
    write_text(file(today), line + "\nbouillie\n" + line + "\n{\"le\": \"\xff\xfe\"}\n[1, 2]\n" + huge + "\n");
    write_text(file(before), line + "\n");
    fs::create_directories(file(common::add_days(today, -1)));  // a file that cannot be read

    const call_records read = read_call_record_files(today);
    EXPECT_EQ(read.records.size(), 3u);
    ASSERT_EQ(read.unread.size(), 2u);
    EXPECT_EQ(read.unread.at(today).unreadable, 3u);
    EXPECT_EQ(read.unread.at(today).too_large, std::vector<std::size_t>{huge.size()});
    EXPECT_EQ(read.unread.at(common::add_days(today, -1)).unreadable, 1u);
    EXPECT_FALSE(read.unread.count(before));

    const fs::path page = disclosure::write_sent_page(identified(), false, log.fn());
    EXPECT_EQ(log.lines, std::vector<std::string>{"  [envois] 4 enregistrement(s) illisible(s) ignoré(s)."});
    const std::string html = testing_support::read_text(page);
    EXPECT_LT(html.size(), 100'000u);
    const std::size_t at_today = html.find("<h3>" + common::french_long_day(today) + "</h3>");
    ASSERT_NE(at_today, std::string::npos) << html;
    EXPECT_NE(html.find("3 enregistrement(s) illisible(s) ignoré(s)", at_today), std::string::npos);
    EXPECT_NE(html.find("(enregistrement de " + std::to_string(huge.size()) + " octets, trop grand pour être affiché)",
                        at_today),
              std::string::npos);
    EXPECT_NE(html.find("<h3>" + common::french_long_day(common::add_days(today, -1)) +
                        "</h3>\n<p class=\"meta\">1 enregistrement(s) illisible(s) ignoré(s)</p>"),
              std::string::npos)
        << html;
}

}  // namespace
}  // namespace tavelin::server
