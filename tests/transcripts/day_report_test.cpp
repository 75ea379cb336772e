#include "common/text_case.h"
#include "transcripts/day_report.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/files.h"
#include "server/report_fixture.h"
#include "test_support.h"
#include "transcripts/attribution.h"
#include "transcripts/timestamps.h"
#include "transcripts/tooling.h"

namespace tavelin::transcripts {
namespace {

using testing_support::fixtures_dir;
using testing_support::log_lines;

common::date_time at(const char* hhmmss) { return parse_ts_text(std::string("2025-03-11T") + hhmmss).value(); }

// A file summary built by hand: active from `from` to `to` in one interval.
file_summary summary(const std::string& prompt, const char* from, const char* to, std::string source = "Claude Code",
                     std::string cwd = "", std::vector<std::string> skills = {}) {
    file_summary s;
    s.source = std::move(source);
    s.cwd = std::move(cwd);
    s.folder = work_folder(s.cwd);
    s.start_dt = at(from);
    s.end_dt = at(to);
    s.intervals = {{s.start_dt, s.end_dt}};
    std::int64_t us = s.end_dt.wall_us - s.start_dt.wall_us;
    s.duration_min = std::max<std::int64_t>(1, (us + 59'999'999) / 60'000'000);
    s.n_requests = 2;
    s.first_prompt = prompt;
    s.all_text = "DEMANDES:\n• " + prompt;
    s.requests = json::array({{{"t", hm(s.start_dt)}, {"text", prompt}}, {{"t", hm(s.end_dt)}, {"text", "suite"}}});
    s.tools = {{"skills", skills}, {"agents", false}, {"mcp", json::array()}, {"team_skills", team_skills_of(skills)}};
    return s;
}

// The report of the fixtures: one Claude Code session over two days, a file
// with a byte-order mark and CR line ends, a Cowork session with its
// descriptor, and a batch of three parallel sessions.
TEST(DayReport, FixturesGiveTheExpectedReport) {
    auto t = fixtures_dir() / "transcripts";
    std::vector<transcript_file> files = {
        {t / "code/session-site.jsonl", "Claude Code"},
        {t / "code/crlf-bom.jsonl", "Claude Code"},
        {t / "cowork/acct-1/org-1/local_s1/.claude/projects/-sessions-gentle-fox/s1.jsonl", "Cowork"},
        {t / "batch/run-1.jsonl", "Claude Code"},
        {t / "batch/run-2.jsonl", "Claude Code"},
        {t / "batch/run-3.jsonl", "Claude Code"},
    };
    config::settings cfg = config::CONFIG();
    cfg.collaborator = "Léa Martin";
    log_lines log;
    json report = build_report(cfg, common::find_zone("Europe/Sofia"), log.fn(),
                               *common::parse_day("2025-03-11"), files);
    json expected = json::parse(*platform::read_file(t / "expected-2025-03-11.json"));
    EXPECT_EQ(report, expected);
    EXPECT_EQ(common::dump_line(report), common::dump_line(expected));  // the same order of members too
    EXPECT_EQ(log.lines, (std::vector<std::string>{"  2025-03-11 : 4 tache(s), 12 requete(s), 39 min actives (seuil 120)."}));
}

// Three sessions opened from an editor: each starts with the same notice of
// the editor, which is no part of what the person typed, so they stay three
// tasks titled by their own requests.
TEST(DayReport, EditorContextNeitherTitlesNorBatches) {
    auto t = fixtures_dir() / "transcripts/editor";
    std::vector<transcript_file> files;
    for (const char* f : {"editor-1.jsonl", "editor-2.jsonl", "editor-3.jsonl"}) files.push_back({t / f, "Claude Code"});
    config::settings cfg = config::CONFIG();
    cfg.collaborator = "Léa Martin";
    log_lines log;
    json report = build_report(cfg, common::find_zone("Europe/Sofia"), log.fn(), *common::parse_day("2025-03-11"), files);
    EXPECT_EQ(report, json::parse(*platform::read_file(t / "expected-2025-03-11.json")));
    ASSERT_EQ(report["sessions"].size(), 3u);
    std::vector<std::string> titles;
    for (const auto& task : report["sessions"]) {
        EXPECT_FALSE(common::starts_with(task["summary"].get<std::string>(), "Lot de")) << task["summary"];
        titles.push_back(task["title"]);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Rédige la note de synthèse du challenge 3 pour le client",
                                                "Vérifie les chiffres du tableau de bord de mars",
                                                "Prépare trois questions pour l'atelier de jeudi"}));
}

TEST(DayReport, BatchesNeedThreeSessionsWithTheSameStart) {
    std::string base = "Résume le compte rendu de la réunion client du 10 mars et liste les actions";
    // Two alike (they differ after the 60th character only): two tasks.
    auto two = group_day({summary(base, "08:00:00Z", "08:30:00Z"), summary("Résume le compte rendu", "08:00:00Z", "08:10:00Z"),
                          summary(base + " (bis)", "08:00:00Z", "08:20:00Z")});
    ASSERT_EQ(two.entries.size(), 3u);
    for (const auto& e : two.entries) EXPECT_EQ(e["kind"], "task");
    // Three whose first 60 characters agree once lower-cased: one batch (first
    // requests are cleaned, spacing included, before they get here).
    auto three = group_day({summary(base, "08:00:00Z", "08:30:00Z", "Cowork", "C:/w/ClientA/challenge-2/Lea"),
                            summary(common::to_lower(base), "08:00:00Z", "08:30:00Z", "Claude Code", "", {"/equipe:brief"}),
                            summary(base + " en priorité", "08:10:00Z", "08:30:00Z", "Claude Code", "C:/w/ClientA/challenge-1/Lea", {"/a"}),
                            summary("Autre chose", "07:05:00Z", "07:06:00Z")});
    ASSERT_EQ(three.entries.size(), 2u);
    const json& task = three.entries[0];  // 07:05 before the batch's 08:00, whatever the group order
    EXPECT_EQ(task["start"], "07:05");
    const json& batch = three.entries[1];
    EXPECT_EQ(batch["kind"], "batch");
    EXPECT_EQ(batch["source"], "Cowork");  // the first member's
    EXPECT_EQ(batch["folder"], "ClientA/challenge-2/Lea");
    EXPECT_EQ(batch["cwds"], json::parse(R"(["C:/w/ClientA/challenge-1/Lea", "C:/w/ClientA/challenge-2/Lea"])"));
    EXPECT_EQ(batch["n_sessions"], 3);
    EXPECT_EQ(batch["n_requests"], 6);
    EXPECT_EQ(batch["duration_min"], 30);  // the union, not 30 + 30 + 20
    EXPECT_EQ(batch["first_prompt"], base);
    EXPECT_EQ(batch["tools"]["skills"], json::parse(R"(["/a", "/equipe:brief"])"));
    EXPECT_EQ(batch["tools"]["team_skills"], json::parse(R"(["/equipe:brief"])"));
    EXPECT_EQ(batch["requests"][0]["t"], "08:00");
    EXPECT_EQ(batch["requests"][3]["t"], "08:30");
    EXPECT_EQ(three.active_minutes, 31);  // 07:05-07:06 and 08:00-08:30
    EXPECT_EQ(three.requests, 8);
    EXPECT_EQ(three.files, 4u);
}

TEST(DayReport, BatchContentHoldsThreeDigests) {
    std::vector<file_summary> members;
    for (int i = 0; i < 4; ++i) {
        members.push_back(summary("Même demande", "08:00:00Z", "08:01:00Z"));
        members.back().all_text = std::string(900, static_cast<char>('a' + i));
    }
    auto d = group_day(members);
    ASSERT_EQ(d.entries.size(), 1u);
    std::string content = d.entries[0]["content"];
    EXPECT_EQ(common::cp_length(content), 2000u);
    EXPECT_EQ(content.substr(900, 8), "\n\n----\n\n");
    EXPECT_EQ(content.find('d'), std::string::npos);
}

TEST(DayReport, ActiveTimeCountsOverlapsOnceAndMayBeZero) {
    auto singles = group_day({summary("a", "08:00:00Z", "08:00:00Z"), summary("b", "09:00:00Z", "09:00:00Z")});
    EXPECT_EQ(singles.active_minutes, 0);
    EXPECT_EQ(singles.entries[0]["duration_min"], 1);
    auto overlap = group_day({summary("a", "08:00:00Z", "09:00:00Z"), summary("b", "08:30:00Z", "09:30:00Z")});
    EXPECT_EQ(overlap.active_minutes, 90);
}

TEST(DayReport, UnionOfIntervals) {
    auto iv = [](const char* a, const char* b) { return interval{at(a), at(b)}; };
    EXPECT_EQ(union_minutes({}), 0.0);
    EXPECT_EQ(union_minutes({iv("08:00:00Z", "08:10:00Z"), iv("08:10:00Z", "08:20:00Z")}), 1200.0);  // touching
    EXPECT_EQ(union_minutes({iv("08:30:00Z", "08:40:00Z"), iv("08:00:00Z", "09:00:00Z"), iv("10:00:00Z", "10:00:00.5Z")}), 3600.5);
}

TEST(DayReport, Labels) {
    std::string hundred = "Prépare la présentation du projet pour le client et vérifie chaque diapositive une à une ensemble";
    ASSERT_GE(common::cp_length(hundred), 90u);
    struct row { std::string in; std::size_t n; std::string out; };
    for (const auto& r : std::vector<row>{
             // The first 78 characters end on a whole word, which still goes with the last space.
             {hundred, 78, "Prépare la présentation du projet pour le client et vérifie chaque…"},
             {std::string(100, 'x'), 78, std::string(78, 'x') + "…"},
             {"« — • - \"' : > * Corrige   le\nmenu »", 78, "Corrige le menu »"},
             {"-- «» •••", 78, "(tâche sans intitulé)"},
             {"", 78, "(tâche sans intitulé)"},
             {"exactement dix", 14, "exactement dix"},
             {"exactement onze", 14, "exactement…"},
         })
        EXPECT_EQ(clean_label(r.in, r.n), r.out) << r.in;
}

TEST(DayReport, ReportOfADayWithoutActivity) {
    config::settings cfg = config::CONFIG();
    log_lines log;
    json r = build_report_from(cfg, log.fn(), *common::parse_day("2025-03-11"), {});
    EXPECT_EQ(r["collaborator"], "(inconnu)");
    EXPECT_EQ(r["sessions"], json::array());
    EXPECT_EQ(r["total_sessions"], 0);
    EXPECT_EQ(r["total_active_minutes"], 0);
    EXPECT_EQ(r["alert"], true);
    cfg.min_minutes = 0;
    EXPECT_EQ(build_report_from(cfg, log.fn(), *common::parse_day("2025-03-11"), {})["alert"], false);
}

TEST(DayReport, TaskTitlesAndSummaries) {
    config::settings cfg = config::CONFIG();
    log_lines log;
    file_summary one = summary("Corrige le menu mobile", "08:00:00Z", "08:05:00Z", "Cowork");
    one.n_requests = 1;
    json r = build_report_from(cfg, log.fn(), *common::parse_day("2025-03-11"), {one, summary("Deux", "09:00:00Z", "09:05:00Z")});
    ASSERT_EQ(r["sessions"].size(), 2u);
    EXPECT_EQ(r["sessions"][0]["title"], "Corrige le menu mobile");
    EXPECT_EQ(r["sessions"][0]["summary"], "1 requête sur Cowork. Première demande : « Corrige le menu mobile »");
    EXPECT_EQ(r["sessions"][1]["summary"], "2 requêtes sur Claude Code. Première demande : « Deux »");
    EXPECT_EQ(testing_support::keys_of(r["sessions"][0]),
              (std::vector<std::string>{"folder", "cwds", "source", "start", "end", "duration_min", "n_requests", "title",
                                        "summary", "content", "category", "requests", "status", "aligned", "tools", "usage", "output"}));
}

// The secrets the reader masked are counted over the day's kept summaries,
// in one line after the figures; a day without any says nothing of them.
TEST(DayReport, SecretsLineAfterTheFigures) {
    config::settings cfg = config::CONFIG();
    file_summary a = summary("Corrige la connexion", "08:00:00Z", "08:05:00Z"), b = summary("Deux", "09:00:00Z", "09:05:00Z");
    a.secrets_masked = 2;
    b.secrets_masked = 1;
    log_lines log;
    json r = build_report_from(cfg, log.fn(), *common::parse_day("2025-03-11"), {a, b});
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "  2025-03-11 : 2 tache(s), 4 requete(s), 10 min actives (seuil 120).",
                             "  [secrets] 3 secret(s) masqué(s) dans les textes du 2025-03-11."}));
    // The count stays in the process: no payload gains a key.
    EXPECT_EQ(r.dump().find("secret"), std::string::npos);
    log_lines quiet;
    build_report_from(cfg, quiet.fn(), *common::parse_day("2025-03-11"), {summary("Trois", "08:00:00Z", "08:05:00Z")});
    EXPECT_EQ(quiet.lines.size(), 1u);
}

}  // namespace
}  // namespace tavelin::transcripts
