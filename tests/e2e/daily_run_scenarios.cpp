// The daily run end to end: the real program of each build (natively, and
// Tavelin.exe under Wine) in a throw-away profile against the local backend,
// checked by what a user and the server see: the exit code, the run log, the
// message box text, the state files and the requests the server received.
//
// One row of the table per scenario; every row runs in both builds.
#include <gtest/gtest.h>

#include <build_settings.h>

#include <algorithm>
#include <set>

#include "common/text.h"
#include "harness.h"
#include "platform/env.h"
#include "platform/files.h"
#include "test_support.h"

namespace tavelin::e2e {

void PrintTo(build b, std::ostream* os) { *os << build_name(b); }

namespace {

using common::civil_day;

// Days are written relative to the target day T (yesterday in the report
// zone): 0 is T, -1 the day before. Expected texts name them {T}, {T-1}, ...
struct scenario {
    const char* id;
    // What the profile and the server hold before the run.
    std::vector<int> activity = {};  // days with a Claude Code session (T also gets a Cowork one)
    std::optional<std::vector<int>> queue = std::nullopt;  // retry_queue.json (with a byte-order mark)
    std::optional<int> last_target = std::nullopt;         // last_run.json's target
    std::vector<int> recorded = {};                        // days get-trend answers as already recorded
    json scripts = json::array();                          // other scripted answers
    cowork_folder cowork = cowork_folder::present;         // T's Cowork session needs the folder
    bool queue_is_a_folder = false;                        // retry_queue.json cannot be written
    bool logs_is_a_file = false;                           // the logs folder cannot be made
    bool deep_files = false;  // before each run: state files, an old config.json and the Cowork descriptor nested too deep
    bool backend_up = true;
    const char* option = "--run-now";
    int runs = 1;
    // What must come out.
    int exit_code = 0;
    std::vector<std::string> log = {};     // messages in this order ('*' matches any text)
    std::vector<std::string> not_in_log = {};
    std::string box = "";                  // text on standard output; "" for none at all ({LOG}: the run log,
                                           // {LOGS}: its folder)
    std::string err = "";                  // text on the standard error ({LOGS} as above)
    std::vector<int> posted = {};          // report_date of each send-report received, in order
    std::optional<std::vector<int>> queue_after = std::nullopt;  // no value: state files left untouched
    std::vector<int> sent = {}, failed = {};                     // last_run.json
    std::vector<std::string> heartbeats = {};  // "-" without status, else "status[ day]"
    int trend_calls = 0;
};

// Scenarios are named by their id in test names and messages.
void PrintTo(const scenario& s, std::ostream* os) { *os << s.id; }

const std::string VERSION = ::tavelin::build::app_version;
const std::string HEADER = "=== RUN (test=True) collaborateur='Léa Martin' (v" + VERSION + ") ===";
const char* const REQUEST_LINE = "  [envoi] rapport transmis à la fonction serveur (upsert + email côté serveur).";
// The target day holds a Claude Code session and a Cowork session.
const char* const TARGET_FIGURES = "2 tâche(s), 10 min actives — ALERTE <2h.";
const char* const NOT_RECORDED = "Rapport NON enregistré — voir le journal (aucune activité Claude détectée, ou envoi refusé).";
const char* const NO_COWORK = "  [cowork] aucun dossier Cowork sur ce poste — rapport sur Claude Code seul.";

// Arrays nested far deeper than any JSON the program reads.
const std::string DEEP = testing_support::nested_arrays(testing_support::VERY_DEEP);
const std::string UNREADABLE = "réponse du serveur illisible : JSON invalide*";

// The next `times` answers of a function: an object holding a value nested too deep.
json deep_answer(const char* function, int times) {
    return {{"function", function}, {"raw", "{\"ok\": true, \"days\": " + DEEP + "}"}, {"times", times}};
}

std::string summary(const std::string& figures, const std::string& tail) {
    return "Test du rapport: Rapport généré :\nCollaborateur : Léa Martin\n" + figures + "\n" + tail + "\n";
}

const scenario SCENARIOS[] = {
    {.id = "normal",
     .activity = {0},
     .log = {HEADER, "  [poste] enregistrement/heartbeat OK.", "  [objectif] seuil serveur appliqué : 120 min.",
             "  2 transcript(s) dans la fenetre.", "  {T} : 2 tache(s), 3 requete(s), 10 min actives (seuil 120).",
             REQUEST_LINE, "  [envoi] réponse : {\"ok\": true, \"db\": true, *", "  [poste] enregistrement/heartbeat OK.",
             "=== FIN ==="},
     .not_in_log = {"[rattrapage]", "ERREUR"},
     .box = summary(TARGET_FIGURES, "Rapport enregistré et envoyé."),
     .posted = {0},
     .queue_after = std::vector<int>{},
     .sent = {0},
     .heartbeats = {"-", "ok {T}"}},
    {.id = "normal_sans_test",
     .activity = {0},
     .option = "--run",
     .log = {"=== RUN (test=False) collaborateur='Léa Martin' (v" + VERSION + ") ===", REQUEST_LINE, "=== FIN ==="},
     .posted = {0},
     .queue_after = std::vector<int>{},
     .sent = {0},
     .heartbeats = {"-", "ok {T}"}},
    {.id = "cible_ignoree_par_le_serveur",
     .activity = {0},
     .scripts = json::array({{{"function", "send-report"}, {"body", {{"ok", true}, {"skipped", "aucun transcript"}}}}}),
     .log = {REQUEST_LINE,
             "  [envoi] ATTENTION : rapport ignoré par le serveur (aucun transcript) — aucun transcript Claude détecté "
             "sur ce poste.",
             "  [envoi] {T} : non enregistré -> jour mis en file de rattrapage.", "=== FIN ==="},
     .box = summary(TARGET_FIGURES, NOT_RECORDED),
     .posted = {0},
     .queue_after = std::vector<int>{0},
     .failed = {0},
     .heartbeats = {"-", "error {T}"}},
    {.id = "cinq_jours_en_attente",
     .activity = {-3, -2, -1, 0},
     .queue = std::vector<int>{-5, -4, -3, -2, -1},
     .log = {"  [rattrapage] jour(s) à renvoyer : {T-3}, {T-2}, {T-1} (+2 reporté(s) au prochain run)",
             "  {T-3} : 1 tache(s), 2 requete(s), 6 min actives (seuil 120).", REQUEST_LINE,
             "  {T-2} : 1 tache(s), 2 requete(s), 6 min actives (seuil 120).", REQUEST_LINE,
             "  {T-1} : 1 tache(s), 2 requete(s), 6 min actives (seuil 120).", REQUEST_LINE,
             "  {T} : 2 tache(s), 3 requete(s), 10 min actives (seuil 120).", REQUEST_LINE, "=== FIN ==="},
     .box = summary(TARGET_FIGURES, "3 jour(s) rattrapé(s) et renvoyé(s).\nRapport enregistré et envoyé."),
     .posted = {-3, -2, -1, 0},
     .queue_after = std::vector<int>{-5, -4},
     .sent = {-3, -2, -1, 0},
     .heartbeats = {"-", "ok {T}"},
     .trend_calls = 1},
    {.id = "jours_deja_enregistres",
     .activity = {-2, -1, 0},
     .queue = std::vector<int>{-2, -1},
     .recorded = {-2},
     .log = {"  [rattrapage] deja enregistre(s) cote serveur, retire(s) de la file (pas de doublon) : {T-2}",
             "  [rattrapage] jour(s) à renvoyer : {T-1}", "=== FIN ==="},
     .box = summary(TARGET_FIGURES, "1 jour(s) rattrapé(s) et renvoyé(s).\nRapport enregistré et envoyé."),
     .posted = {-1, 0},
     .queue_after = std::vector<int>{},
     .sent = {-1, 0},
     .heartbeats = {"-", "ok {T}"},
     .trend_calls = 1},
    {.id = "rattrapage_sans_activite",
     .activity = {0},
     .queue = std::vector<int>{-1},
     .log = {"  [rattrapage] jour(s) à renvoyer : {T-1}", "  {T-1} : 0 tache(s), 0 requete(s), 0 min actives (seuil 120).",
             "  [rattrapage] {T-1} : aucune activité — rien à renvoyer.", "=== FIN ==="},
     .box = summary(TARGET_FIGURES, "Rapport enregistré et envoyé."),
     .posted = {0},
     .queue_after = std::vector<int>{},
     .sent = {0},
     .heartbeats = {"-", "ok {T}"},
     .trend_calls = 1},
    {.id = "dernier_run_cinq_jours_avant",
     .activity = {-3, -2, -1, 0},
     .last_target = -5,
     .log = {"  [rattrapage] jour(s) à renvoyer : {T-3}, {T-2}, {T-1} (+1 reporté(s) au prochain run)", "=== FIN ==="},
     .box = summary(TARGET_FIGURES, "3 jour(s) rattrapé(s) et renvoyé(s).\nRapport enregistré et envoyé."),
     .posted = {-3, -2, -1, 0},
     .queue_after = std::vector<int>{-4},
     .sent = {-3, -2, -1, 0},
     .heartbeats = {"-", "ok {T}"},
     .trend_calls = 1},
    {.id = "dossier_cowork_illisible",
     .activity = {-1},
     .queue = std::vector<int>{-4, -3, -2, -1},
     .cowork = cowork_folder::a_file,
     .log = {"  [rattrapage] jour(s) à renvoyer : {T-3}, {T-2}, {T-1} (+1 reporté(s) au prochain run)",
             "  [abandon] dossier Cowork illisible — run abandonné (aucune donnée envoyée, pas d'écrasement). Jour(s) mis "
             "en file de rattrapage.",
             "  [poste] enregistrement/heartbeat OK.", "=== FIN (abandon : source Cowork illisible) ==="},
     .not_in_log = {"=== FIN ===", "transcript(s)", "[cowork]"},
     .box = "Tavelin: Le dossier de Claude (Cowork) est momentanément illisible.\nRéessaie dans un instant.\n",
     .queue_after = std::vector<int>{-4, -3, -2, -1, 0},
     .failed = {-3, -2, -1, 0},
     .heartbeats = {"-", "error"},
     .trend_calls = 1},
    {.id = "serveur_injoignable",
     .activity = {0},
     .backend_up = false,
     .log = {HEADER, "  [poste] enregistrement échoué : *", "  [objectif] lecture serveur échouée (*) -> valeur locale conservée.",
             "  {T} : 2 tache(s), 3 requete(s), 10 min actives (seuil 120).",
             "  [envoi] ÉCHEC ({T}) : * -> jour mis en file de rattrapage.", "  [poste] enregistrement échoué : *",
             "=== FIN ==="},
     // The report was built: only its submission failed.
     .box = summary(TARGET_FIGURES, NOT_RECORDED),
     .queue_after = std::vector<int>{0},
     .failed = {0}},
    {.id = "sans_dossier_cowork",
     .activity = {-1, 0},
     .queue = std::vector<int>{-1},
     .cowork = cowork_folder::absent,
     .log = {HEADER, "  [rattrapage] jour(s) à renvoyer : {T-1}", NO_COWORK,
             "  (source absente : *Claude*local-agent-mode-sessions)", "  2 transcript(s) dans la fenetre.",
             "  {T-1} : 1 tache(s), 2 requete(s), 6 min actives (seuil 120).", REQUEST_LINE,
             "  {T} : 1 tache(s), 2 requete(s), 6 min actives (seuil 120).", REQUEST_LINE, "=== FIN ==="},
     // No attempt was spent on the folder: each would have failed, and the
     // job would have abandoned or discovery said so.
     .not_in_log = {"[abandon]", "source indisponible"},
     .box = summary("1 tâche(s), 6 min actives — ALERTE <2h.", "1 jour(s) rattrapé(s) et renvoyé(s).\nRapport enregistré et envoyé."),
     .posted = {-1, 0},
     .queue_after = std::vector<int>{},
     .sent = {-1, 0},
     .heartbeats = {"-", "ok {T}"},
     .trend_calls = 1},
    {.id = "file_impossible_a_ecrire",
     .activity = {0},
     .scripts = json::array({{{"function", "send-report"}, {"body", {{"ok", true}, {"skipped", "aucun transcript"}}}}}),
     .queue_is_a_folder = true,
     .log = {"  [envoi] {T} : non enregistré -> jour NON mis en file de rattrapage (*retry_queue.json : écriture impossible (*)).",
             "  [rattrapage] ÉCHEC : *retry_queue.json : écriture impossible (*) -> jour(s) non mis en file de rattrapage : "
             "{T} ; run compté en échec.",
             "=== FIN ==="},
     .not_in_log = {"-> jour mis en file"},
     .box = summary(TARGET_FIGURES, NOT_RECORDED),
     .posted = {0},
     .failed = {0},
     .heartbeats = {"-", "error {T}"}},
    {.id = "file_impossible_a_ecrire_cible_envoyee",
     .activity = {0},
     .queue_is_a_folder = true,
     .log = {REQUEST_LINE,
             "  [rattrapage] ÉCHEC : *retry_queue.json : écriture impossible (*) -> jour(s) non mis en file de rattrapage : "
             "aucun ; run compté en échec.",
             "=== FIN ==="},
     .box = summary(TARGET_FIGURES, "Rapport enregistré et envoyé."),
     .posted = {0},
     .sent = {0},
     .heartbeats = {"-", "error {T}"}},
    {.id = "journal_impossible_a_ouvrir",
     .activity = {0},
     .logs_is_a_file = true,
     .exit_code = 1,
     .box = "Tavelin: Une erreur est survenue :\ndossier des journaux impossible à créer : {LOGS} (",
     .heartbeats = {}},
    // The same in a scheduled run: the failure reaches the program's entry,
    // which says it where an administrator's script reads it.
    {.id = "journal_impossible_a_ouvrir_sans_test",
     .activity = {0},
     .logs_is_a_file = true,
     .option = "--run",
     .exit_code = 1,
     .err = "Tavelin : erreur inattendue : dossier des journaux impossible à créer : {LOGS} (",
     .heartbeats = {}},
    {.id = "fichiers_json_trop_imbriques",
     .activity = {0},
     .deep_files = true,
     .runs = 2,
     .log = {HEADER, "  2 transcript(s) dans la fenetre.", "  {T} : 2 tache(s), 3 requete(s), 10 min actives (seuil 120).",
             REQUEST_LINE, "=== FIN ===", HEADER, "  2 transcript(s) dans la fenetre.", REQUEST_LINE, "=== FIN ==="},
     .not_in_log = {"[rattrapage]", "ERREUR"},
     .box = summary(TARGET_FIGURES, "Rapport enregistré et envoyé."),
     .posted = {0, 0},
     .queue_after = std::vector<int>{},
     .sent = {0},
     .heartbeats = {"-", "ok {T}", "-", "ok {T}"}},
    {.id = "reponses_json_trop_imbriquees",
     .activity = {-1, 0},
     .queue = std::vector<int>{-1},
     .scripts = json::array({deep_answer("get-trend", 2), deep_answer("get-settings", 2), deep_answer("summarize", 4),
                             deep_answer("get-deliverables", 4), deep_answer("send-report", 4)}),
     .option = "--run",
     .runs = 2,
     .log = {"  [rattrapage] verification serveur impossible (" + UNREADABLE + ") -> file conservee.",
             "  [rattrapage] jour(s) à renvoyer : {T-1}",
             "  [objectif] lecture serveur échouée (" + UNREADABLE + ") -> valeur locale conservée.",
             "  {T-1} : 1 tache(s), 2 requete(s), 6 min actives (seuil 120).",
             "  [IA] évaluation indisponible (" + UNREADABLE + ") -> résumé mécanique conservé.",
             "  [livrables] indisponible (" + UNREADABLE + ") -> section omise.",
             "  [envoi] ÉCHEC (rattrapage {T-1}) : " + UNREADABLE + " -> jour mis en file de rattrapage.",
             "  {T} : 2 tache(s), 3 requete(s), 10 min actives (seuil 120).",
             "  [IA] évaluation indisponible (" + UNREADABLE + ") -> résumé mécanique conservé.",
             "  [livrables] indisponible (" + UNREADABLE + ") -> section omise.",
             "  [envoi] ÉCHEC ({T}) : " + UNREADABLE + " -> jour mis en file de rattrapage.", "=== FIN ===",
             "  [rattrapage] verification serveur impossible (" + UNREADABLE + ") -> file conservee.",
             "  [envoi] ÉCHEC (rattrapage {T-1}) : " + UNREADABLE + " -> jour mis en file de rattrapage.",
             "  [envoi] ÉCHEC ({T}) : " + UNREADABLE + " -> jour mis en file de rattrapage.", "=== FIN ==="},
     .not_in_log = {"ERREUR", REQUEST_LINE},
     .posted = {-1, 0, -1, 0},
     .queue_after = std::vector<int>{-1, 0},
     .failed = {-1, 0},
     .heartbeats = {"-", "error {T}", "-", "error {T}"},
     .trend_calls = 2},
    {.id = "deux_runs_le_meme_jour",
     .activity = {0},
     .runs = 2,
     .log = {HEADER, REQUEST_LINE, "=== FIN ===", HEADER, REQUEST_LINE, "=== FIN ==="},
     .not_in_log = {"[rattrapage]"},
     .box = summary(TARGET_FIGURES, "Rapport enregistré et envoyé."),
     .posted = {0, 0},
     .queue_after = std::vector<int>{},
     .sent = {0},
     .heartbeats = {"-", "ok {T}", "-", "ok {T}"}},
};

civil_day day_at(civil_day target, int offset) { return common::add_days(target, offset); }

std::vector<std::string> day_texts(civil_day target, const std::vector<int>& offsets) {
    std::vector<std::string> out;
    for (int o : offsets) out.push_back(common::format_day(day_at(target, o)));
    return out;
}

// {T}, {T-k} and {LOG} in an expected text.
std::string expand(std::string text, civil_day target, const std::string& log_path) {
    text = common::replace_all(text, "{LOG}", log_path);
    text = common::replace_all(text, "{T}", common::format_day(target));
    for (int k = 1; k <= 9; ++k)
        text = common::replace_all(text, "{T-" + std::to_string(k) + "}", common::format_day(day_at(target, -k)));
    return text;
}

std::string queue_text(civil_day target, const std::vector<int>& offsets) {
    return common::dump_line(json{{"days", day_texts(target, offsets)}});
}

// The run log of a scenario: the only file of its folder, the expected
// messages in order, and the log's lines on the standard output. Returns the log.
std::string check_log(build b, const scenario& s, civil_day target, const fs::path& log_path, const std::string& out) {
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(log_path.parent_path())) logs.push_back(e.path());
    EXPECT_EQ(logs, std::vector<fs::path>{log_path});
    const std::string log = platform::read_file(log_path).value_or("");
    SCOPED_TRACE("journal :\n" + log);
    EXPECT_NE(log.substr(0, 3), "\xEF\xBB\xBF");
    std::size_t lf = std::count(log.begin(), log.end(), '\n');
    std::size_t crlf = 0;
    for (std::size_t i = log.find("\r\n"); i != std::string::npos; i = log.find("\r\n", i + 2)) ++crlf;
    EXPECT_GT(lf, 0u);
    EXPECT_EQ(crlf, b == build::windows ? lf : 0u) << "fins de ligne du journal";
    EXPECT_EQ(log.back(), '\n');

    std::vector<std::string> patterns;
    for (const auto& expected : s.log) patterns.push_back(expand(expected, target, ""));
    for (const auto& absent : testing_support::absent_in_order(testing_support::log_messages(log), patterns))
        ADD_FAILURE() << "absent du journal (ou pas à sa place) : " << absent;
    for (const auto& absent : s.not_in_log) EXPECT_EQ(log.find(absent), std::string::npos) << absent;

    // Standard output: the log's lines.
    EXPECT_NE(out.find("=== RUN (test="), std::string::npos) << out;
    return log;
}

using param = std::tuple<build, scenario>;

class DailyRun : public ::testing::TestWithParam<param> {};

TEST_P(DailyRun, WhatTheUserAndTheServerSee) {
    const build b = std::get<0>(GetParam());
    const scenario& s = std::get<1>(GetParam());
    program prog = program_of(b);
    ASSERT_TRUE(prog.problem.empty()) << prog.problem;
    backend& server = shared->server;
    const fs::path backend_data = shared->root.path() / "backend" / "data";
    if (!server.running()) {
        std::string problem = server.start(backend_data);
        ASSERT_TRUE(problem.empty()) << problem;
    }

    const civil_day target = common::add_days(zone_today(), -1);
    profile p{shared->root.path() / (std::string(s.id) + "-" + build_name(b))};
    p.create(s.cowork);
    p.write_identity("Léa Martin", "lea@example.com");
    const bool with_cowork = s.cowork == cowork_folder::present;
    for (int d : s.activity) {
        p.write_code_session(day_at(target, d));
        if (d == 0 && with_cowork) p.write_cowork_session(day_at(target, d));
    }
    const fs::path queue_file = p.install_dir() / "retry_queue.json", last_run_file = p.install_dir() / "last_run.json";
    if (s.queue_is_a_folder) fs::create_directories(queue_file);
    const fs::path logs_dir = p.log_path(machine_today()).parent_path();
    if (s.logs_is_a_file) testing_support::write_text(logs_dir, "");
    if (s.queue) testing_support::write_text(queue_file, "\xEF\xBB\xBF" + queue_text(target, *s.queue));
    if (s.last_target) {
        std::string d = common::format_day(day_at(target, *s.last_target));
        testing_support::write_text(last_run_file, "{\"at\": \"" + d + "T12:00:03\", \"target\": \"" + d +
                                                        "\", \"sent\": [\"" + d + "\"], \"failed\": [], \"ok\": true}");
    }
    const auto queue_before = platform::read_file(queue_file);
    const auto last_run_before = platform::read_file(last_run_file);

    server.post("/_admin/reset", {{"data", true}});
    json scripts = s.scripts;
    if (!s.recorded.empty()) {
        json days = json::array();
        for (const auto& d : day_texts(target, s.recorded)) days.push_back({{"report_date", d}});
        scripts.push_back({{"function", "get-trend"}, {"body", {{"ok", true}, {"days", days}}}});
    }
    if (!scripts.empty()) server.post("/_admin/script", scripts);

    if (!s.backend_up) server.stop();
    std::string out, err;
    for (int i = 0; i < s.runs; ++i) {
        if (s.deep_files) {
            for (const fs::path& file : {queue_file, last_run_file, p.local_app_data() / "Tavelin" / "config.json"})
                testing_support::write_text(file, "{\"days\": " + DEEP + ", \"target\": 1, \"collaborator\": 2}");
            for (const auto& e : fs::recursive_directory_iterator(p.cowork_dir()))
                if (e.path().extension() == ".json") testing_support::write_text(e.path(), "{\"userSelectedFolders\": " + DEEP + "}");
        }
        run_result r = run_program(b, p, s.option);
        EXPECT_EQ(r.exit_code, s.exit_code) << "run " << i + 1 << "\n" << r.out << r.err;
        out += r.out;
        err += r.err;
    }
    if (!s.backend_up) {
        std::string problem = server.start(backend_data);
        ASSERT_TRUE(problem.empty()) << problem;
    }

    // The run log: one file for the machine's day, UTF-8 without a mark,
    // the platform's line ends, the expected messages in order.
    const fs::path log_path = p.log_path(machine_today());
    std::string log;
    if (s.logs_is_a_file) {
        EXPECT_TRUE(fs::is_regular_file(logs_dir));
        EXPECT_EQ(out.find("=== RUN"), std::string::npos) << out;
    } else {
        log = check_log(b, s, target, log_path, out);
    }
    SCOPED_TRACE("journal :\n" + log);

    // Standard output: the box that the missing desktop turns into "{title}: {text}".
    if (s.box.empty()) {
        EXPECT_EQ(out.find("Test du rapport"), std::string::npos) << out;
        EXPECT_EQ(out.find("Tavelin: "), std::string::npos) << out;
    } else {
        std::string box = common::replace_all(s.box, "{LOGS}", path_as_seen(b, logs_dir));
        EXPECT_NE(out.find(expand(box, target, path_as_seen(b, log_path))), std::string::npos) << out;
    }

    if (!s.err.empty())
        EXPECT_NE(err.find(common::replace_all(s.err, "{LOGS}", path_as_seen(b, logs_dir))), std::string::npos) << err;

    // The state files: rewritten by the run, or left byte for byte.
    if (s.queue_after) {
        EXPECT_EQ(platform::read_file(queue_file).value_or("(absent)"), queue_text(target, *s.queue_after));
    } else {
        EXPECT_EQ(platform::read_file(queue_file), queue_before);
    }
    if (s.queue_is_a_folder) {
        EXPECT_TRUE(fs::is_directory(queue_file));
    }
    if (s.queue_after || s.queue_is_a_folder) {
        auto last_run = platform::read_json_file(last_run_file, false).value_or(json());
        std::vector<std::string> keys;
        for (const auto& [k, v] : last_run.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"at", "target", "sent", "failed", "ok"})) << last_run;
        EXPECT_TRUE(last_run["at"].is_string() && last_run["at"].get<std::string>().rfind(
                        common::format_day(machine_today()) + "T", 0) == 0)
            << last_run;
        EXPECT_EQ(last_run["target"], common::format_day(target));
        EXPECT_EQ(last_run["sent"], json(day_texts(target, s.sent)));
        EXPECT_EQ(last_run["failed"], json(day_texts(target, s.failed)));
        EXPECT_EQ(last_run["ok"], std::find(s.sent.begin(), s.sent.end(), 0) != s.sent.end());
    } else {
        EXPECT_EQ(platform::read_file(last_run_file), last_run_before);
    }

    // What the server received.
    std::vector<std::string> posted;
    for (const json& report : server.payloads("send-report")) {
        posted.push_back(report.value("report_date", ""));
        EXPECT_EQ(report["collaborator"], "Léa Martin");
        EXPECT_EQ(report["collaborator_email"], "lea@example.com");
        EXPECT_EQ(report["machine"], COMPUTER_NAME);
        EXPECT_EQ(report["app_version"], VERSION);
        std::set<std::string> sources;
        for (const json& task : report["tasks"]) sources.insert(task.value("source", ""));
        bool with_cowork_task = posted.back() == common::format_day(target) && with_cowork;
        EXPECT_EQ(sources, (with_cowork_task ? std::set<std::string>{"Claude Code", "Cowork"} : std::set<std::string>{"Claude Code"}))
            << report;
        EXPECT_EQ(report["n_requests"], with_cowork_task ? 3 : 2);
    }
    EXPECT_EQ(posted, day_texts(target, s.posted));

    std::vector<std::string> heartbeats;
    for (const json& beat : server.payloads("register-install")) {
        EXPECT_EQ(beat["collaborator"], "Léa Martin");
        EXPECT_EQ(beat["machine"], COMPUTER_NAME);
        EXPECT_EQ(beat["app_version"], VERSION);
        std::string text = beat.contains("last_run_status") ? beat["last_run_status"].get<std::string>() : "-";
        if (beat.contains("last_report_date")) text += " " + beat["last_report_date"].get<std::string>();
        heartbeats.push_back(text);
    }
    std::vector<std::string> expected_beats;
    for (const auto& h : s.heartbeats) expected_beats.push_back(expand(h, target, ""));
    EXPECT_EQ(heartbeats, expected_beats);

    std::vector<json> trend = server.payloads("get-trend");
    EXPECT_EQ(trend.size(), static_cast<std::size_t>(s.trend_calls));
    for (const json& t : trend) EXPECT_EQ(t, (json{{"collaborator", "Léa Martin"}, {"limit", 31}}));

    // What was sent is on the PC, exactly, and in the page.
    expect_calls_recorded(p, server);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DailyRun,
                         ::testing::Combine(::testing::Values(build::native, build::windows), ::testing::ValuesIn(SCENARIOS)),
                         [](const ::testing::TestParamInfo<param>& info) {
                             return std::string(std::get<1>(info.param).id) + "_" + build_name(std::get<0>(info.param));
                         });

// Two daily jobs at once (the scheduled run while the tray's is sending): the
// first sends, the second only says so, and the queue, the last-run record,
// the log and the record of what was sent come out whole.
class TwoRuns : public ::testing::TestWithParam<build> {};

TEST_P(TwoRuns, TheSecondSaysOneIsRunningAndDoesNothing) {
    const build b = GetParam();
    program prog = program_of(b);
    ASSERT_TRUE(prog.problem.empty()) << prog.problem;
    backend& server = shared->server;
    if (!server.running()) {
        std::string problem = server.start(shared->root.path() / "backend" / "data");
        ASSERT_TRUE(problem.empty()) << problem;
    }
    const civil_day target = common::add_days(zone_today(), -1);
    profile p{shared->root.path() / (std::string("deux_runs_en_meme_temps-") + build_name(b))};
    p.create(cowork_folder::present);
    p.write_identity("Léa Martin", "lea@example.com");
    p.write_code_session(target);
    server.post("/_admin/reset", {{"data", true}});
    // The first job is still sending when the second starts.
    server.post("/_admin/script", {{"function", "send-report"}, {"delay_ms", 6000}, {"merge", json::object()}});

    const fs::path log_path = p.log_path(machine_today());
    auto first = start_program(b, p, "--run", p.root / "premier");
    ASSERT_TRUE(wait_for_text(log_path, "=== RUN (test=False)", 60)) << first->finish(1).err;
    run_result second = run_program(b, p, "--run");
    EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_TRUE(first->running()) << "le premier run a fini avant le second : rien n'a été mis à l'épreuve";
    run_result first_end = first->finish(90);
    EXPECT_EQ(first_end.exit_code, 0) << first_end.out << first_end.err;

    const std::string busy = "  [run] un rapport est déjà en cours — rien à faire.";
    EXPECT_NE(second.out.find(busy), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("=== RUN"), std::string::npos) << second.out;
    const std::string log = platform::read_file(log_path).value_or("");
    SCOPED_TRACE("journal :\n" + log);
    const std::vector<std::string> messages = testing_support::log_messages(log);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), busy), 1);
    EXPECT_EQ(testing_support::absent_in_order(messages, {"=== RUN (test=False) *", REQUEST_LINE, "=== FIN ==="}),
              std::vector<std::string>{});
    // Every line whole: time-stamped, or the end of the file.
    for (const auto& m : messages)
        EXPECT_TRUE(m.empty() || m.rfind("  ", 0) == 0 || m.rfind("===", 0) == 0) << m;

    EXPECT_EQ(server.payloads("send-report").size(), 1u);
    EXPECT_EQ(platform::read_file(p.install_dir() / "retry_queue.json"), "{\"days\": []}");
    auto last_run = platform::read_json_file(p.install_dir() / "last_run.json", false).value_or(json());
    EXPECT_EQ(last_run["target"], common::format_day(target));
    EXPECT_EQ(last_run["sent"], json::array({common::format_day(target)}));
    EXPECT_EQ(last_run["ok"], true);
    expect_calls_recorded(p, server);
}

INSTANTIATE_TEST_SUITE_P(Builds, TwoRuns, ::testing::Values(build::native, build::windows),
                         [](const ::testing::TestParamInfo<build>& info) { return std::string(build_name(info.param)); });

// Secrets pasted in the conversations of the target day (the fixtures'
// Claude Code and Cowork sessions, moved to that day): neither the report nor
// the evaluation's payload that the server received, nor the run log, holds a
// piece of any; the run log counts them.
class SecretsRun : public ::testing::TestWithParam<build> {};

TEST_P(SecretsRun, NoPieceOfASecretLeavesThePC) {
    const build b = GetParam();
    program prog = program_of(b);
    ASSERT_TRUE(prog.problem.empty()) << prog.problem;
    backend& server = shared->server;
    if (!server.running()) {
        std::string problem = server.start(shared->root.path() / "backend" / "data");
        ASSERT_TRUE(problem.empty()) << problem;
    }
    server.post("/_admin/reset", {{"data", true}});

    const civil_day target = common::add_days(zone_today(), -1);
    profile p{shared->root.path() / (std::string("secrets-") + build_name(b))};
    p.create(cowork_folder::present);
    p.write_identity("Léa Martin", "lea@example.com");
    const fs::path fx = testing_support::fixtures_dir() / "transcripts" / "secrets";
    auto moved = [&](const fs::path& file) {
        return common::replace_all(testing_support::read_text(file), "2025-03-11", common::format_day(target));
    };
    const fs::path project = p.home() / ".claude" / "projects" / "C--Users-lea-Documents-Ostrane-ClientA-challenge-3-Lea";
    testing_support::write_text(project / "secrets.jsonl", moved(fx / "code-secrets.jsonl"));
    testing_support::write_text(project / "coupes.jsonl", moved(fx / "code-cuts.jsonl"));
    testing_support::write_text(p.cowork_dir() / "acct-e2e" / "org-e2e" / "local_secrets" / ".claude" / "projects" /
                                    "-sessions-brave-owl" / "session.jsonl",
                                moved(fx / "cowork" / "session-secrets.jsonl"));

    run_result r = run_program(b, p, "--run-now");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string log = platform::read_file(p.log_path(machine_today())).value_or("");
    SCOPED_TRACE("journal :\n" + log);
    const std::vector<std::string> got = testing_support::log_messages(log);
    EXPECT_NE(std::find(got.begin(), got.end(),
                        "  [secrets] 19 secret(s) masqué(s) dans les textes du " + common::format_day(target) + "."),
              got.end());

    std::vector<json> reports = server.payloads("send-report"), evaluations = server.payloads("summarize");
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(evaluations.size(), 1u);
    EXPECT_EQ(reports[0]["n_requests"], 8);
    const json planted = json::parse(testing_support::read_text(fx / "secrets.json"));
    for (const auto& [what, text] : {std::pair{"rapport", common::dump_line(reports[0])},
                                     std::pair{"évaluation", common::dump_line(evaluations[0])},
                                     std::pair{"journal", log}}) {
        // Texts as the server and a reader see them, accents as themselves.
        std::string seen = what == std::string("journal") ? text : json::parse(text).dump();
        for (const json& secret : planted["secrets"]) {
            const std::string s = secret.get<std::string>();
            const std::size_t n = std::min<std::size_t>(8, s.size());
            for (std::size_t i = 0; i + n <= s.size(); ++i)
                EXPECT_EQ(seen.find(s.substr(i, n)), std::string::npos) << what << " : " << s.substr(i, n);
        }
    }
    EXPECT_NE(reports[0].dump().find("[secret masqué]"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Builds, SecretsRun, ::testing::Values(build::native, build::windows),
                         [](const ::testing::TestParamInfo<build>& info) { return std::string(build_name(info.param)); });

}  // namespace
}  // namespace tavelin::e2e

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Without the backend no scenario means anything: say why once and stop.
    tavelin::e2e::shared_state state;
    std::string problem = state.server.start(state.root.path() / "backend" / "data");
    if (!problem.empty()) {
        tavelin::platform::write_stderr("e2e : " + problem + "\n");
        return 1;
    }
    tavelin::e2e::shared = &state;
    return RUN_ALL_TESTS();
}
