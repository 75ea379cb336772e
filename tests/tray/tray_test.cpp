/*
 * Drives the tray's menu, status texts, commands and background watchers, and checks in order what
 * a person would see, hear or have opened. A recorder supplies the tray's callbacks and writes
 * each call into one list, so an expectation covers both the wording and the sequence of effects.
 * Two fixtures redirect the environment to a throw-away directory: one plants run records, logs
 * and queues by hand, the other adds a scripted local backend that plays the server and the
 * version manifest. The watchers take their sleep as a callback, so whole days of waiting are
 * replayed at once and end when that callback returns false.
 */
#include "common/convert.h"
#include "tray/tray.h"

#include <gtest/gtest.h>

#include <build_settings.h>

#include "backend_support.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "server/call_record.h"
#include "test_support.h"
#include "common/url.h"
#include "update/update_records.h"

namespace tavelin::tray {
namespace {

namespace fs = std::filesystem;
using testing_support::env_override;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;

// The texts embed the running version, so expectations are built from this constant and follow a
// version change.
const std::string V = config::APP_VERSION;
// The page expected whenever the manifest gives no download page, or one that is not on the
// dashboard's own origin.
const std::string DASHBOARD_INFO = std::string(build::dashboard_url) + "/info";

// What the tray did, in order: "notify: …", "box TITLE: …", "ask TITLE: …",
// "open …", "refresh", "quit", "job".
struct recorder {
    // Tests clear this between steps; `answers`, `job` and the flags keep their values until a
    // test sets them again.
    std::vector<std::string> said;
    std::vector<bool> answers;  // the next questions' answers, No when none is left
    bool open_ok = true;
    std::function<void()> job = [] {};
    bool job_runs = true;  // false: another job holds the lock

    // The callbacks capture `this` and read the fields when called. The recorder must therefore
    // outlive the tray_context and stay at the same address, and a test may still change
    // `open_ok`, `job` or `answers` after the context is built.
    tray_env env() {
        tray_env e;
        e.notify = [this](const std::string& text) { said.push_back("notify: " + text); };
        e.box = [this](std::string_view text, std::string_view title, platform::box_kind kind) {
            // The kind goes in front of the title, so a warning reads "warning TITLE: text" and
            // cannot pass for a plain box.
            said.push_back(std::string(kind == platform::box_kind::warning ? "warning " : "box ") + std::string(title) +
                           ": " + std::string(text));
        };
        e.ask = [this](std::string_view text, std::string_view title) {
            said.push_back("ask " + std::string(title) + ": " + std::string(text));
            // Testing for an empty list first keeps front() valid. Each answer is used once, so a
            // loop that expects Yes again has to refill the list.
            if (answers.empty()) return false;
            bool a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        e.open = [this](const std::string& target) {
            said.push_back("open " + target);
            return open_ok;
        };
        e.refresh_menu = [this] { said.push_back("refresh"); };
        e.quit = [this] { said.push_back("quit"); };
        e.run_job = [this] {
            // Recorded before the job runs, so "job" appears in the list even when the job throws
            // or the lock is held. An exception from the job passes through to the caller, which
            // has to deal with it.
            said.push_back("job");
            if (job_runs) job();
            return job_runs;
        };
        return e;
    }
};

// ---------------------------------------------------------------------------

TEST(TrayMenu, ItemsInTheirOrderWithTheirStates) {
    recorder r;
    tray_context t{config::CONFIG(), r.env()};
    // Both values of the start-up flag must give the same items; only the check mark on the first
    // setting follows it.
    for (bool in_startup : {false, true}) {
        auto menu = build_menu(t, in_startup);
        std::vector<std::string> labels;
        for (const auto& item : menu) labels.push_back(item.separator ? "-" : item.label);
        EXPECT_EQ(labels, (std::vector<std::string>{"Tavelin — actif (v" + V + ")", "Collaborateur : —", "-",
                                                    "Ouvrir mon dossier de travail", "Ouvrir le tableau de bord",
                                                    "Générer le rapport maintenant", "État du dernier run",
                                                    "Ce que Tavelin envoie…", "-", "Mettre à jour le logiciel",
                                                    "Paramètres", "-", "Quitter"}));
        EXPECT_FALSE(menu[0].enabled);
        EXPECT_FALSE(menu[1].enabled);
        // The indices left out are the two disabled header lines (0 and 1), the separators (2, 8
        // and 11) and the settings submenu (10), whose items are checked below.
        for (std::size_t i : {3u, 4u, 5u, 6u, 7u, 9u, 12u}) {
            EXPECT_TRUE(menu[i].enabled) << i;
            EXPECT_TRUE(menu[i].action) << i;
            EXPECT_FALSE(menu[i].checked) << i;
        }
        const auto& settings = menu[10].items;
        ASSERT_EQ(settings.size(), 3u);
        EXPECT_EQ(settings[0].label, "Démarrer avec Windows");
        EXPECT_EQ(settings[0].checked, in_startup);
        EXPECT_EQ(settings[1].label, "Modifier mes informations…");
        EXPECT_EQ(settings[2].label, "Diagnostic (tester les sources)");
        EXPECT_FALSE(settings[1].checked || settings[2].checked);
    }
    // "Quitter" asks the icon to go.
    build_menu(t, false)[12].action();
    // The exact list also shows that building the menus above called none of the callbacks: the
    // click on "Quitter" is the single entry.
    EXPECT_EQ(r.said, std::vector<std::string>{"quit"});

    // The name is changed on the live context and the next build shows it, so the menu reads the
    // settings each time it is built. The "&" must come through unchanged in the label.
    t.cfg.collaborator = "Dupont & Fils";
    EXPECT_EQ(build_menu(t, false)[1].label, "Collaborateur : Dupont & Fils");
}

TEST(TrayStatus, TextsOfTheStatusWindow) {
    // Hours appear from 60 minutes up, with the minutes padded to two digits: 605 is 10 × 60 + 5,
    // hence "10 h 05 min", while 59 stays "59 min". A missing value is not zero: it means nothing
    // could be calculated and has its own text.
    const struct {
        std::optional<long long> minutes;
        const char* text;
    } cases[] = {{135, "2 h 15 min"}, {60, "1 h 00 min"}, {59, "59 min"}, {0, "0 min"}, {605, "10 h 05 min"},
                 {std::nullopt, "non calculé (Claude est-il lancé ?)"}};
    for (const auto& c : cases) EXPECT_EQ(activity_text(c.minutes), c.text);

    // 5 March 2026, 09:07, on the machine's clock.
    common::date_time t{(common::days_from_civil(2026, 3, 5) * 86400 + 9 * 3600 + 7 * 60) * 1'000'000, std::nullopt};
    // The instant is held in microseconds of wall time: days since the epoch × 86400, plus 32820 s
    // for 09:07, times a million. No UTC offset is given and the text does not need one.
    EXPECT_EQ(last_run_text(t), "05/03/2026 à 09:07");

    const std::string base = "État de Tavelin\n\nVersion installée : v" + V +
                             "\nCollaborateur : Léa Martin\nStatut : actif ✓\nDernier run : 05/03/2026 à 09:07"
                             "\nActivité Claude détectée aujourd'hui : 2 h 15 min\nProchain rapport : automatique, "
                             "chaque jour à 12 h.";
    // An empty pending list adds no line at all, not even a heading.
    EXPECT_EQ(status_text("Léa Martin", "05/03/2026 à 09:07", "2 h 15 min", {}), base);
    std::vector<common::civil_day> pending = {common::civil_day{common::days_from_civil(2026, 3, 3)},
                                              common::civil_day{common::days_from_civil(2026, 3, 5)}};
    // Pending days are appended after the schedule line as day/month without the year, so 3 March
    // 2026 reads "03/03".
    EXPECT_EQ(status_text("Léa Martin", "05/03/2026 à 09:07", "2 h 15 min", pending),
              base + "\nEn attente de renvoi automatique : 03/03, 05/03");
}

TEST(TrayStatus, TextsOfTheDiagnostic) {
    const std::string fine = "Tout est opérationnel.";
    const std::string trouble =
        "Un élément pose problème. Vérifiez que Claude est lancé, réessayez dans quelques minutes, ou contactez "
        "l'administrateur.";
    const std::string absent = "ABSENT (non installé sur ce poste)";
    using S = source_state;
    // The verdict is good when the server answers, at least one source is OK and neither is
    // unreadable. An absent source is tolerated beside a working one: {ok, absent, true} is fine,
    // but {absent, unreadable, true} and {absent, absent, true} are not.
    const struct {
        S cowork, code;
        bool server;
        std::string cowork_text, code_text, verdict;
    } cases[] = {
        {S::ok, S::ok, true, "OK", "OK", fine},
        {S::unreadable, S::ok, false, "INTROUVABLE", "OK", trouble},
        {S::ok, S::unreadable, true, "OK", "INTROUVABLE", trouble},
        // One application alone is how many collaborators work.
        {S::ok, S::absent, true, "OK", absent, fine},
        {S::absent, S::ok, true, absent, "OK", fine},
        {S::absent, S::ok, false, absent, "OK", trouble},
        {S::absent, S::unreadable, true, absent, "INTROUVABLE", trouble},
        // Neither: nothing to report on.
        {S::absent, S::absent, true, absent, absent, trouble},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnostic_text(c.cowork, c.code, c.server),
                  "Diagnostic du logiciel :\n\n• Dossier Cowork : " + c.cowork_text + "\n• Dossier Claude Code : " +
                      c.code_text + "\n• Connexion au serveur : " + (c.server ? "OK" : "ÉCHEC") + "\n\n" + c.verdict);
}

// Where no box can be shown, an offer counts as declined (the program's
// `confirm` would answer Yes there). Checked on the system without boxes; the
// Windows boxes are answered by a person in the display scenarios.
TEST(TrayQuestion, NoBoxMeansNo) {
    // With a tray available, ask_person would open a real box and block the run until somebody
    // clicked.
    if (platform::tray_available()) GTEST_SKIP() << "ici une boîte attendrait une réponse";
    EXPECT_FALSE(ask_person("Mettre à jour maintenant ?", "Tavelin — mise à jour"));
}

TEST(TrayWaits, TheProductsUnlessTheTestsShortenThem) {
    // The override is taken whole or not at all: four comma-separated numbers, none negative.
    // "1,2,3" has three and "1,2,3,-4" has a negative one, so both give the default four. Spaces
    // around a number are accepted, as are fractions and zero.
    const struct {
        std::optional<std::string> text;
        tray_waits expected;
    } cases[] = {
        {std::nullopt, {25, 21600, 40, 300}},
        {"1,2,3,4.5", {1, 2, 3, 4.5}},
        {" 0 , 0 ,0,0", {0, 0, 0, 0}},
        {"1,2,3", {25, 21600, 40, 300}},
        {"1,2,3,x", {25, 21600, 40, 300}},
        {"1,2,3,-4", {25, 21600, 40, 300}},
        {"", {25, 21600, 40, 300}},
    };
    for (const auto& c : cases) {
        // Lives for one iteration, so each case sets the variable for itself; nullopt stands for
        // the variable being unset.
        env_override e{"TV_TEST_TRAY_WAITS", c.text};
        tray_waits w = waits_from_env();
        // The message names the text under test, or "(aucune)" when there is none, since the same
        // four lines serve all the cases.
        EXPECT_EQ(w.update_first, c.expected.update_first) << c.text.value_or("(aucune)");
        EXPECT_EQ(w.update_every, c.expected.update_every) << c.text.value_or("(aucune)");
        EXPECT_EQ(w.status_first, c.expected.status_first) << c.text.value_or("(aucune)");
        EXPECT_EQ(w.status_every, c.expected.status_every) << c.text.value_or("(aucune)");
    }
}

// ---------------------------------------------------------------------------
// A throw-away install directory (state files, run logs).

class TrayFiles : public ::testing::Test {
protected:
    // Must stay the first member: the overrides below build their values from its path, and
    // members are constructed in declaration order and destroyed in reverse. The directory thus
    // exists before the variables point to it and outlasts them.
    temp_dir dir;
    env_override local{"LOCALAPPDATA", common::path_text(dir.path())};
    // The profile is a subfolder of its own, so the Claude folders looked up there stay apart from
    // the program's state files, and the machine's real profile is not consulted.
    env_override profile{"USERPROFILE", common::path_text(dir.path() / "profil")};
    env_override roaming{"APPDATA", common::path_text(dir.path() / "profil" / "AppData" / "Roaming")};
    recorder r;

    // The Claude Code folder exists, empty, and there is no Cowork folder:
    // both sources are ready at once.
    void SetUp() override { fs::create_directories(dir.path() / "profil" / ".claude" / "projects"); }

    fs::path idir() const { return config::install_dir(); }
    // Plants the record a run would leave, so a test can pose as a run of any outcome without
    // generating a report.
    void last_run(const json& record) const { write_text(run::_last_run_path(), common::dump_line(record)); }
};

// A command that fails says so in a notification, named by its menu label,
// and leaves nothing for the icon's loop to catch.
TEST_F(TrayFiles, ACommandThatFailsIsNotified) {
    tray_context t{config::CONFIG(), r.env()};
    // Set after env() was taken, which works because the callback reads the flag at the time of
    // the call.
    r.open_ok = false;
    auto menu = build_menu(t, false);
    // Index 4 is the dashboard item. The action wraps the command: the failure becomes a
    // notification carrying the item's label, and no exception may come out.
    EXPECT_NO_THROW(menu[4].action());
    EXPECT_EQ(r.said, (std::vector<std::string>{"open " + std::string(build::dashboard_url),
                                                "notify: « Ouvrir le tableau de bord » a échoué : le navigateur n'a "
                                                "pas pu être ouvert."}));
    // The log line begins with a prefix that changes from run to run, so only its end is compared.
    // The line ending is the platform's own.
    EXPECT_TRUE(common::ends_with(read_text(run::tray_log_path()),
                                  "  « Ouvrir le tableau de bord » a échoué : le navigateur n'a pas pu être ouvert." +
                                      std::string(platform::line_end())));
    // Where the shortcut cannot be made (no shell here), the start-up toggle
    // says so and leaves the menu as it was.
    if (platform::tray_available()) return;  // Windows: the scenarios on a display make it fail
    r.said.clear();
    // Item 10 is the settings submenu and its first entry the start-up toggle. The exact list also
    // shows that no "refresh" was asked for after the failure.
    EXPECT_NO_THROW(menu[10].items[0].action());
    EXPECT_EQ(r.said, std::vector<std::string>{"notify: « Démarrer avec Windows » a échoué : le raccourci de "
                                               "démarrage n'a pas pu être créé."});
}

// Whatever a boundary catches leaves one line in the tray's log: a thread's
// failure is told on the output, a menu builder's leaves the menu it last
// built (or "Quitter" alone), an image maker's the system's icon.
TEST_F(TrayFiles, EveryBoundaryWritesTheTraysLog) {
    std::vector<std::string> told;
    teller tell = [&](const std::string& text) { told.push_back(text); };
    // contained() returns true when the body finishes and false when it throws. In the second case
    // the teller gets "<name> a échoué : <what>."; a thrown value that is no std::exception, such
    // as 42, is reported as "erreur inconnue".
    EXPECT_TRUE(contained(tell, "Rien", [] {}));
    EXPECT_FALSE(contained(tell, "La surveillance des versions", [] { throw std::runtime_error("réseau coupé"); }));
    EXPECT_FALSE(contained(tell, "Un fil", [] { throw 42; }));
    // Here the teller throws as well. That second failure must be held back too, and the log must
    // still get its line, as the list at the end of the test shows.
    EXPECT_FALSE(contained([](const std::string&) { throw std::runtime_error("x"); }, "Un autre", [] { throw 1; }));
    // Two entries for four calls: the first body succeeded, and the last call had a teller of its
    // own.
    EXPECT_EQ(told, (std::vector<std::string>{"La surveillance des versions a échoué : réseau coupé.",
                                              "Un fil a échoué : erreur inconnue."}));

    int calls = 0;
    bool quit = false;
    auto menu = guarded_menu(
        [&] {
            // Odd calls fail and even ones succeed: call 1 fails with no menu to fall back on,
            // call 2 gives "Ouvrir", and call 3 fails with that menu in hand.
            if (++calls % 2 == 1) throw std::runtime_error("menu " + std::to_string(calls));
            platform::menu_item item;
            item.label = "Ouvrir";
            return std::vector<platform::menu_item>{item};
        },
        [&] { quit = true; });
    ::testing::internal::CaptureStdout();
    auto first = menu();  // before any menu was made
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].label, "Quitter");
    // The fallback item must really work: it calls the quit callback handed to guarded_menu, so
    // the person can still leave when no menu was ever built.
    first[0].action();
    EXPECT_TRUE(quit);
    EXPECT_EQ(menu()[0].label, "Ouvrir");
    EXPECT_EQ(menu()[0].label, "Ouvrir");  // the third build fails: the last menu stays
    auto image = guarded_image([](int) -> platform::rgba_image { throw std::runtime_error("pas d'image"); });
    // A width of 0 is how the guard says "no image", which leaves the system's icon in place.
    EXPECT_EQ(image(16).width, 0);
    const std::string output = ::testing::internal::GetCapturedStdout();
    // The menu and image guards have no teller argument, so their failures go to standard output
    // under the "Tavelin (journal)" prefix. The successful second build prints nothing.
    EXPECT_EQ(output, "Tavelin (journal) : La construction du menu a échoué : menu 1.\n"
                      "Tavelin (journal) : La construction du menu a échoué : menu 3.\n"
                      "Tavelin (journal) : L'image de l'icône a échoué : pas d'image.\n");

    std::vector<std::string> lines;
    const std::string text = read_text(run::tray_log_path());
    // Cuts the log into messages. Each line carries 21 characters before its message, so the text
    // starts at `at + 21` and is `end - at - 21` long. The next line starts after the line ending,
    // whose size depends on the platform. The loop relies on each line being terminated, the last
    // one included.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(platform::line_end(), at);
        lines.push_back(text.substr(at + 21, end - at - 21));
        at = end + std::string(platform::line_end()).size();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"La surveillance des versions a échoué : réseau coupé.",
                                               "Un fil a échoué : erreur inconnue.",
                                               "Un autre a échoué : erreur inconnue.",
                                               "La construction du menu a échoué : menu 1.",
                                               "La construction du menu a échoué : menu 3.",
                                               "L'image de l'icône a échoué : pas d'image."}));
}

TEST_F(TrayFiles, RunNowNotifiesByTheFreshnessOfTheLog) {
    tray_context t{config::CONFIG(), r.env()};
    // The job writes this run's log and records its target as sent: the log is opened.
    fs::path log;
    // Creating the run_log inside the job makes its file newer than the start of the command,
    // which is what marks it as this run's. The path is kept to check which file gets opened.
    r.job = [&] {
        run::run_log l;
        l.write("=== run ===");
        log = l.path();
        last_run({{"target", "2026-03-02"}, {"sent", {"2026-03-02"}}, {"failed", json::array()}, {"ok", true}});
    };
    _run_now(t);
    ASSERT_FALSE(log.empty());
    // The order matters: the person is told before the job starts, and the result is announced
    // before the log is opened.
    EXPECT_EQ(r.said, (std::vector<std::string>{
                          "notify: Génération du rapport en cours…", "job",
                          "notify: Rapport traité, journal ouvert. Une copie est envoyée par email à " +
                              std::string(build::recipient) + " et à ton adresse.",
                          "open " + common::path_text(log)}));

    // A log written a minute before the job started is not this run's.
    r.said.clear();
    // From here on the job does nothing, so the file on disk and its age alone decide the outcome.
    r.job = [] {};
    fs::last_write_time(log, fs::last_write_time(log) - std::chrono::seconds(60));
    _run_now(t);
    const std::string none =
        "notify: Aucun rapport généré : activité Claude introuvable. Vérifie que Claude est bien lancé, puis réessaie.";
    EXPECT_EQ(r.said, (std::vector<std::string>{"notify: Génération du rapport en cours…", "job", none}));

    // Within the five seconds of slack, it still is.
    r.said.clear();
    // Taken with the 60 seconds removed above, this leaves the file 3 seconds older than when it
    // was written. Even with the time the test has used since, that fits in the five seconds of
    // slack; a slow machine has about two seconds to spare.
    fs::last_write_time(log, fs::last_write_time(log) + std::chrono::seconds(57));
    _run_now(t);
    // Stops here if an entry is missing, because the next line indexes the fourth one.
    ASSERT_EQ(r.said.size(), 4u);
    EXPECT_EQ(r.said[3], "open " + common::path_text(log));

    // No log at all; a job that raises.
    fs::remove_all(run::logs_dir());
    r.said.clear();
    // No log directory gives the same notice as a stale log: in both cases this run produced
    // nothing to show.
    _run_now(t);
    EXPECT_EQ(r.said, (std::vector<std::string>{"notify: Génération du rapport en cours…", "job", none}));
    r.said.clear();
    // The exception stays inside _run_now, and its text ("config") is not shown: the person gets a
    // general failure notice.
    r.job = [] { throw std::runtime_error("config"); };
    _run_now(t);
    EXPECT_EQ(r.said, (std::vector<std::string>{"notify: Génération du rapport en cours…", "job",
                                                "notify: La génération du rapport a échoué."}));
}

// After "Générer le rapport maintenant", the run's own record says whether
// the day was sent: a copy is announced only then; another job running is
// said in a box.
TEST_F(TrayFiles, RunNowTellsWhetherTheDayWasSent) {
    tray_context t{config::CONFIG(), r.env()};
    // Yesterday, written as text: the same form serves the record, and it is parsed back for the
    // queue.
    const std::string target = common::format_day(common::add_days(platform::local_today(), -1));
    const std::string kept =
        "notify: Le rapport n'a pas été transmis : le jour est gardé et sera renvoyé au prochain run. Journal ouvert.";
    const std::string copy = "notify: Rapport traité, journal ouvert. Une copie est envoyée par email à " +
                             std::string(build::recipient) + " et à ton adresse.";
    // The copy is announced only if the run succeeded, left the day out of the retry queue and
    // wrote its own record. Each of the last three rows breaks one of these and must give the
    // "kept" notice instead.
    struct row {
        const char* what;
        bool ok;
        bool queued;           // the target left in the queue
        bool record_written;   // the run wrote its record
        std::string notice;
    };
    for (const row& w : std::vector<row>{
             {"envoyé", true, false, true, copy},
             {"non enregistré", false, true, true, kept},
             {"ok mais encore en file", true, true, true, kept},
             {"aucun enregistrement de ce run", true, false, false, kept},
         }) {
        SCOPED_TRACE(w.what);
        // Starts each case from nothing, so the log and queue of the previous case cannot
        // influence it.
        fs::remove_all(idir());
        // An earlier record that claims this very day was sent, aged five minutes on the next
        // line. In the last case the run writes none of its own, and this old one must not be
        // taken for its result.
        last_run({{"target", target}, {"sent", {target}}, {"failed", json::array()}, {"ok", true}});
        fs::last_write_time(run::_last_run_path(), fs::file_time_type::clock::now() - std::chrono::minutes(5));
        fs::path log;
        r.job = [&] {
            run::run_log l;
            l.write("=== run ===");
            log = l.path();
            if (w.record_written)
                last_run({{"target", target}, {"sent", w.ok ? json::array({target}) : json::array()},
                          {"failed", w.ok ? json::array() : json::array({target})}, {"ok", w.ok}});
            // Written in all cases, empty or not. The dereference holds because `target` came from
            // format_day and parses back.
            run::save_retry_queue(w.queued ? std::vector<common::civil_day>{*common::parse_day(target)}
                                           : std::vector<common::civil_day>{});
        };
        r.said.clear();
        _run_now(t);
        // The log is opened whatever the outcome; only the notice before it changes.
        EXPECT_EQ(r.said, (std::vector<std::string>{"notify: Génération du rapport en cours…", "job", w.notice,
                                                    "open " + common::path_text(log)}));
    }

    r.said.clear();
    // Another job holds the lock. The fresh log of the last case is still on disk, yet nothing is
    // opened and no result is announced: the refusal comes first.
    r.job_runs = false;
    _run_now(t);
    EXPECT_EQ(r.said, (std::vector<std::string>{"notify: Génération du rapport en cours…", "job",
                                                "box Tavelin: Un rapport est déjà en cours."}));
}

TEST_F(TrayFiles, TheStatusWindowReadsTheStateFiles) {
    config::settings cfg = config::CONFIG();
    tray_context t{cfg, r.env()};
    _show_state(t);
    ASSERT_EQ(r.said.size(), 1u);
    // No log yet; no transcript folder: nothing read, which is 0 minutes.
    EXPECT_NE(r.said[0].find("box Tavelin — état: État de Tavelin\n\n"), std::string::npos) << r.said[0];
    EXPECT_NE(r.said[0].find("\nCollaborateur : —\n"), std::string::npos) << r.said[0];
    EXPECT_NE(r.said[0].find("\nDernier run : aucun pour l'instant\n"), std::string::npos) << r.said[0];
    EXPECT_EQ(r.said[0].find("En attente"), std::string::npos);

    // A log of 10:42 and two queued days.
    fs::path log;
    {
        // The inner block destroys the log object before the file's time is set below, so that
        // nothing written by it can move that time again.
        run::run_log l;
        log = l.path();
    }
    const std::int64_t day = platform::local_today().days;
    // Today at 10:42:30 on the local clock. The 30 seconds keep the displayed minute at 10:42
    // although the conversion below works in whole seconds and the clock advances between its
    // calls.
    const std::int64_t wall_s = day * 86400 + 10 * 3600 + 42 * 60 + 30;
    // The file clock may count from another epoch than UTC, so the time is set as a distance from
    // now: wanted UTC second minus current UTC second. Before 10:42 that distance is positive and
    // the file is dated later today, which the status text shows all the same.
    fs::last_write_time(log, fs::file_time_type::clock::now() +
                                 std::chrono::seconds(platform::local_wall_to_utc(wall_s) -
                                                      platform::now_utc_us() / 1'000'000));
    const common::civil_day a = common::add_days(platform::local_today(), -3),
                            b = common::add_days(platform::local_today(), -1);
    // Saved with the later day first; the window must list the earlier day first.
    run::save_retry_queue({b, a});
    t.cfg.collaborator = "Léa Martin";
    r.said.clear();
    _show_state(t);
    ASSERT_EQ(r.said.size(), 1u);
    std::int64_t y;
    unsigned m, d;
    common::civil_from_days(day, y, m, d);
    char expected_run[64];
    std::snprintf(expected_run, sizeof expected_run, "\nDernier run : %02u/%02u/%04lld à 10:42\n", d, m,
                  static_cast<long long>(y));
    EXPECT_NE(r.said[0].find(expected_run), std::string::npos) << r.said[0];
    EXPECT_NE(r.said[0].find("\nCollaborateur : Léa Martin\n"), std::string::npos) << r.said[0];
    auto dm = [](common::civil_day x) {
        std::int64_t yy;
        unsigned mm, dd;
        common::civil_from_days(x.days, yy, mm, dd);
        // Large enough for "dd/mm" and its terminating zero, six bytes.
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02u/%02u", dd, mm);
        return std::string(buf);
    };
    // Being at the very end of the text, the pending line has no newline after it.
    EXPECT_TRUE(common::ends_with(r.said[0], "\nEn attente de renvoi automatique : " + dm(a) + ", " + dm(b)))
        << r.said[0];
}

// "Ce que Tavelin envoie…" makes the page, with today's section, and opens
// it; a page that cannot be made or opened is named in the notice.
TEST_F(TrayFiles, TheSentPageIsMadeAndOpened) {
    tray_context t{config::CONFIG(), r.env()};
    const fs::path page = idir() / "envois" / "index.html";
    _show_sent(t);
    // On success the command opens the page and sends no notice: the page itself is the answer.
    EXPECT_EQ(r.said, std::vector<std::string>{"open " + common::path_text(page)});
    EXPECT_NE(read_text(page).find("Aujourd'hui, jusqu'à maintenant — pas encore envoyé"), std::string::npos);
    EXPECT_NE(read_text(page).find("Aucune activité Claude aujourd'hui pour l'instant."), std::string::npos);

    r.said.clear();
    r.open_ok = false;
    // The command throws instead of notifying by itself, because the menu wrapper adds the label
    // and sends the notice. The message must therefore read well after "a échoué : ". ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        _show_sent(t);
        ADD_FAILURE() << "la page ouverte sans navigateur";
    } catch (const std::exception& e) {
        // The menu command's notice: "« Ce que Tavelin envoie… » a échoué : " and this.
        EXPECT_STREQ(e.what(), "la page n'a pas pu être ouverte");
    }
    fs::remove_all(idir() / "envois");
    // A plain file where the folder should be makes the page impossible to write. The command must
    // stop there: the empty list below shows it does not go on to open anything.
    write_text(idir() / "envois", "un fichier à la place du dossier");
    r.said.clear();
    r.open_ok = true;
    EXPECT_THROW(_show_sent(t), std::exception);
    EXPECT_TRUE(r.said.empty());
}

TEST_F(TrayFiles, TheLastRunWatcherNotifiesEachFailedRunOnce) {
    tray_context t{config::CONFIG(), r.env()};
    // Holds the `at` of the last run notified. It is what keeps a failure from being announced
    // again, including after a restart of the tray.
    const fs::path marker = idir() / "notify_seen.json";
    auto notice = [](const std::string& day) {
        return "notify: Le rapport du " + day +
               " n'a pas pu être envoyé. Il sera retenté automatiquement au prochain rapport (ou : clic droit → "
               "Générer le rapport maintenant).";
    };

    // Nothing to say: no record, a record without `at`, a run that went through.
    _status_check(t);
    // Without `at` a run cannot be told from another, so its failure cannot be marked as seen and
    // is passed over.
    last_run({{"ok", false}, {"target", "2026-03-05"}});
    _status_check(t);
    // `ok` decides: a true value silences the record even with days listed under `failed`.
    last_run({{"at", "2026-03-06T12:00:00"}, {"ok", true}, {"failed", {"2026-03-04"}}, {"target", "2026-03-05"}});
    _status_check(t);
    EXPECT_TRUE(r.said.empty());
    // Nothing was announced, so nothing may be marked as seen.
    EXPECT_FALSE(fs::exists(marker));

    // A record without `ok` counts as failed. The day named is 2026-03-05 in the first case, both
    // the target and the last failed day; the second has no failed day and names its target; the
    // last has neither and shows "?".
    const struct {
        json record;
        std::string day;
    } cases[] = {
        {{{"at", "2026-03-06T12:00:01"}, {"ok", false}, {"failed", {"2026-03-03", "2026-03-05"}}, {"target", "2026-03-05"}},
         "2026-03-05"},
        {{{"at", "2026-03-06T12:00:02"}, {"failed", json::array()}, {"target", "2026-03-04"}}, "2026-03-04"},
        {{{"at", "2026-03-06T12:00:03"}, {"ok", ""}, {"failed", json::array()}, {"target", ""}}, "?"},
        {{{"at", "2026-03-06T12:00:04"}, {"ok", false}}, "?"},
    };
    for (const auto& c : cases) {
        r.said.clear();
        last_run(c.record);
        _status_check(t);
        _status_check(t);  // the same run, once only
        EXPECT_EQ(r.said, std::vector<std::string>{notice(c.day)}) << c.record.dump();
        // The comparison is exact, down to the space after the colon. The marker must name the run
        // just announced, so the next `at` counts as new.
        EXPECT_EQ(read_text(marker), "{\"at\": \"" + c.record["at"].get<std::string>() + "\"}");
    }

    // A marker that cannot be trusted counts as nothing notified.
    for (const std::string& bad : {std::string("\xEF\xBB\xBF{\"at\": \"2026-03-06T12:00:04\"}"), std::string("{\"at\": "),
                                   std::string("{}"), std::string("[\"2026-03-06T12:00:04\"]")}) {
        // The record on disk is still the last one above, at 12:00:04 with no day, hence "?". The
        // bad markers are one with a byte order mark, one cut short, one without `at` and one
        // holding an array; each leads to a repeated notice, not to silence.
        r.said.clear();
        write_text(marker, bad);
        _status_check(t);
        EXPECT_EQ(r.said, std::vector<std::string>{notice("?")}) << bad;
    }
    // A successful run leaves the marker alone.
    last_run({{"at", "2026-03-07T12:00:00"}, {"ok", true}});
    r.said.clear();
    _status_check(t);
    EXPECT_TRUE(r.said.empty());
    // The marker was written anew after the last bad one, and the successful run at a later `at`
    // did not replace it.
    EXPECT_EQ(read_text(marker), "{\"at\": \"2026-03-06T12:00:04\"}");
}

TEST_F(TrayFiles, TheLastRunWatcherWaitsThenChecksOnAndOn) {
    tray_context t{config::CONFIG(), r.env()};
    last_run({{"at", "2026-03-06T12:00:00"}, {"ok", false}, {"failed", {"2026-03-05"}}});
    std::vector<double> waits;
    // The callback stands in for sleeping: it notes the length asked for and returns false on the
    // fourth call, which ends the watch.
    status_watch(t, tray_waits{}, [&](double s) {
        waits.push_back(s);
        return waits.size() < 4;
    });
    // One first wait of 40, then 300 each time. The failed run was there for all the checks in
    // between, yet the marker limits it to one notice.
    EXPECT_EQ(waits, (std::vector<double>{40, 300, 300, 300}));
    EXPECT_EQ(r.said.size(), 1u);
}

// ---------------------------------------------------------------------------
// Against the local backend.

class TrayServer : public testing_support::BackendTest {
protected:
    // First for the same reason as in TrayFiles: the overrides below are built from its path.
    temp_dir dir;
    env_override local{"LOCALAPPDATA", common::path_text(dir.path())};
    // Both names are set because the system decides which one is read for temporary files;
    // downloads then stay inside the test's own directory.
    env_override temp{"TEMP", common::path_text(dir.path() / "tmp")};
    env_override tmp{"TMPDIR", common::path_text(dir.path() / "tmp")};
    recorder r;

    // The base fixture is set up first. The folder the temporary variables name has to be created
    // here, since setting a variable does not make it.
    void SetUp() override {
        BackendTest::SetUp();
        fs::create_directories(dir.path() / "tmp");
    }
    // Queues one reply for version.json. Replies are used in the order they were queued, so a test
    // can line up several before starting a watcher.
    void manifest(const json& m) const { script({{"function", "version.json"}, {"body", m}}); }
    // The menu command and the watcher open with different sentences but share the rest of the
    // offer, so the caller passes the opening.
    std::string offer(const std::string& first, const std::string& latest) const {
        return first + " (v" + latest + " — vous avez la v" + V +
               ").\n\nMettre à jour maintenant ?\n\nLa mise à jour est automatique (~1 minute), conserve vos "
               "informations, et l'icône redémarre toute seule.";
    }
};

TEST_F(TrayServer, TheProbeIsOneBarePostAndOnly200Passes) {
    for (int status : {200, 204, 401, 500}) {
        // Clears the requests received so far, so that the size check below counts this probe
        // alone.
        admin_post("/_admin/reset", json::object());
        script({{"function", "get-settings"}, {"status", status}, {"body", {{"objective_minutes", 120}}}});
        // 204 is a success in HTTP but still fails the probe: only 200 counts.
        EXPECT_EQ(_probe_server(cfg()), status == 200) << status;
        json got = received("get-settings");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["method"], "POST");
        EXPECT_EQ(got[0]["body"], "{}");
        EXPECT_EQ(got[0]["headers"]["apikey"], backend.key);
        EXPECT_EQ(got[0]["headers"]["content-type"], "application/json");
        // Only the two headers of the program's own beside those of the protocol.
        for (const auto& [name, value] : got[0]["headers"].items())
            EXPECT_TRUE(name == "apikey" || name == "content-type" || name == "host" || name == "content-length" ||
                        name == "connection" || name == "accept" || name == "accept-encoding" ||
                        name == "remote_addr" || name == "remote_port" || name == "local_addr" ||
                        name == "local_port")
                << name << ": " << value;
    }
    config::settings c = cfg();
    c.settings_function_url.url = "";
    EXPECT_FALSE(_probe_server(c));
    // Nothing is expected to listen on port 1, so the connection is refused; the probe answers
    // false and does not throw.
    c.settings_function_url.url = "http://127.0.0.1:1/functions/v1/get-settings";
    EXPECT_FALSE(_probe_server(c));
    // Every probe is in the record of what was sent.
    std::vector<std::string> results;
    for (const json& rec : server::read_call_records(platform::local_today()))
        results.push_back(rec["fonction"].get<std::string>() + " " + rec["resultat"].get<std::string>());
    // Four statuses and two changed addresses make six records, in the order of the calls. A probe
    // that reached no server is recorded too, as a failure; only the first, answered 200, is
    // "accepte".
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0], "get-settings accepte");
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_TRUE(common::starts_with(results[i], "get-settings echec : ")) << results[i];
}

TEST_F(TrayServer, TheMenuCommandSaysWhatTheManifestSays) {
    tray_context t{cfg(), r.env()};
    // Four replies, four messages: an error status and a manifest without a version both read as
    // "unreachable", the running version as up to date. " 1.0 " is accepted despite its spaces
    // and, not being newer, also reads as up to date.
    script({{"function", "version.json"}, {"status", 503}});
    _update_now(t);
    manifest(json::object());
    _update_now(t);
    manifest({{"version", V}});
    _update_now(t);
    manifest({{"version", " 1.0 "}});
    _update_now(t);
    const std::string unreachable = "notify: Vérification impossible (pas de connexion ?).";
    const std::string current = "notify: Vous êtes à jour (v" + V + ").";
    EXPECT_EQ(r.said, (std::vector<std::string>{unreachable, unreachable, current, current}));

    // A newer version answered No: nothing recorded, and `auto` false changes nothing.
    r.said.clear();
    manifest({{"version", "9.0.0"}, {"auto", false}});
    _update_now(t);
    // `answers` is empty, so the recorder answers No.
    EXPECT_EQ(r.said, std::vector<std::string>{"ask Tavelin — mise à jour: " +
                                               offer("Une nouvelle version est disponible", "9.0.0")});
    // A refusal given from the menu is not remembered, unlike one given to the watcher: the person
    // asked, and may ask again at once.
    EXPECT_FALSE(fs::exists(update::_snooze_path()));
    EXPECT_FALSE(fs::exists(update::_update_attempt_path()));

    // A version that is no plain version text is never shown nor offered.
    r.said.clear();
    // The line break would let a manifest add words of its own to the question, so the whole reply
    // is handled as if no version had been read.
    manifest({{"version", "9.0.0\nCliquez Oui"}});
    _update_now(t);
    EXPECT_EQ(r.said, std::vector<std::string>{unreachable});
}

// The dashboard's address with another port, and with the other scheme.
std::string other_port() {
    // Only the port differs from the dashboard's address, so a comparison of the host alone would
    // wrongly accept it.
    auto u = common::parse_url(DASHBOARD_URL).value();
    return u.scheme + "://" + u.host + ":" + std::to_string(u.port + 1) + "/info";
}
std::string other_scheme() {
    // Scheme swapped, host and port kept: this one differs from the dashboard in nothing but the
    // scheme.
    auto u = common::parse_url(DASHBOARD_URL).value();
    return (u.scheme == "https" ? "http://" : "https://") + u.host + ":" + std::to_string(u.port) + "/info";
}

TEST_F(TrayServer, AFailedUpdateOpensTheDownloadPage) {
    tray_context t{cfg(), r.env()};
    const std::string failed_box =
        "warning Tavelin — mise à jour: La mise à jour automatique a échoué.\n\nLa page de téléchargement va s'ouvrir "
        "pour une mise à jour manuelle.";
    // A link is kept only if scheme, host and port are all the dashboard's; otherwise the fixed
    // information page is opened. The null case leaves the field out of the manifest altogether.
    const struct {
        json info_url;
        std::string opened;
    } cases[] = {
        // A page of the dashboard's own host is opened as it is…
        {std::string(DASHBOARD_URL) + "/telecharger?v=9", std::string(DASHBOARD_URL) + "/telecharger?v=9"},
        {nullptr, DASHBOARD_INFO},
        {"", DASHBOARD_INFO},
        // …any other is not: the signature does not cover it. Nor a file, a
        // program, another scheme or another port.
        {"https://exemple.fr/telecharger", DASHBOARD_INFO},
        {"file:///C:/Windows/System32/calc.exe", DASHBOARD_INFO},
        {"C:\\Windows\\System32\\calc.exe", DASHBOARD_INFO},
        {"http://exemple.fr/telecharger", DASHBOARD_INFO},
        {other_port(), DASHBOARD_INFO},
        {other_scheme(), DASHBOARD_INFO},
    };
    for (const auto& c : cases) {
        r.said.clear();
        // Refilled on each round, because the recorder removes an answer once it is given.
        r.answers = {true};
        // No sha256: the package is never taken.
        json m = {{"version", "9.0.0"}, {"download", backend.http + "/updates/x.zip"}};
        if (!c.info_url.is_null()) m["info_url"] = c.info_url;
        manifest(m);
        _update_now(t);
        // The sequence is question, download notice, warning box, page. The size is asserted first
        // because the lines below index the entries.
        ASSERT_EQ(r.said.size(), 4u) << c.info_url;
        EXPECT_EQ(r.said[1], "notify: Téléchargement de la mise à jour v9.0.0…");
        EXPECT_EQ(r.said[2], failed_box);
        EXPECT_EQ(r.said[3], "open " + c.opened);
        // The attempt is recorded although the update failed, with its version and "manuel" as
        // origin since it came from the menu. The watcher later judges the outcome from this
        // record.
        EXPECT_EQ(update::_update_attempt_read()["version"], "9.0.0");
        EXPECT_EQ(update::_update_attempt_read()["origine"], "manuel");
    }
}

TEST_F(TrayServer, TheWatcherRemembersARefusalForOneVersion) {
    tray_context t{cfg(), r.env()};
    const std::string ask_900 =
        "ask Tavelin — mise à jour disponible: " + offer("Une nouvelle version du logiciel de rapport est disponible", "9.0.0");
    manifest({{"version", "9.0.0"}, {"auto", false}});
    // False means the watch goes on. `auto` set to false does not suppress the question.
    EXPECT_FALSE(_update_check(t));
    EXPECT_EQ(r.said, std::vector<std::string>{ask_900});
    // The refusal is stored for this version alone, which is why 9.1.0 below is asked at once
    // while 9.0.0 stays silent.
    EXPECT_TRUE(update::update_snoozed("9.0.0"));

    // Refused: not asked again; a newer one is asked at once.
    r.said.clear();
    manifest({{"version", "9.0.0"}});
    EXPECT_FALSE(_update_check(t));
    EXPECT_TRUE(r.said.empty());
    manifest({{"version", "9.1.0"}});
    EXPECT_FALSE(_update_check(t));
    ASSERT_EQ(r.said.size(), 1u);
    EXPECT_NE(r.said[0].find("(v9.1.0 — vous avez"), std::string::npos);

    // Unreachable, or not newer: nothing shown.
    r.said.clear();
    // From the watcher an unreachable server is silent, whereas the menu command reports it:
    // nobody asked for this check.
    script({{"function", "version.json"}, {"status", 500}});
    EXPECT_FALSE(_update_check(t));
    manifest({{"version", V}});
    EXPECT_FALSE(_update_check(t));
    EXPECT_TRUE(r.said.empty());
}

TEST_F(TrayServer, TheWatcherEndsAfterAnAcceptedOfferWhateverItsOutcome) {
    tray_context t{cfg(), r.env()};
    // Two checks find nothing new, the third is accepted and fails.
    manifest({{"version", V}});
    manifest({{"version", V}});
    manifest({{"version", "9.0.0"}});
    // One Yes, used by the third check, the first one with something to offer.
    r.answers = {true};
    std::vector<double> waits;
    update_watch(t, tray_waits{}, [&](double s) {
        waits.push_back(s);
        return waits.size() < 10;
    });
    // The callback would have allowed ten waits, so stopping at three is the watcher's own doing
    // after the accepted offer.
    EXPECT_EQ(waits, (std::vector<double>{25, 21600, 21600}));
    ASSERT_GE(r.said.size(), 3u);
    // The manifest names no download, so the update fails and ends on the information page. The
    // missing "quit" shows that a failed update leaves the icon running.
    EXPECT_EQ(r.said.back(), "open " + DASHBOARD_INFO);
    EXPECT_EQ(std::count(r.said.begin(), r.said.end(), "quit"), 0);
}

TEST_F(TrayServer, TheWatcherJudgesTheLastAttemptFirst) {
    tray_context t{cfg(), r.env()};
    // An attempt at a version that never came, an hour ago.
    common::date_time hour_ago = platform::now_local();
    // An hour in microseconds, taken off the wall time before it is written in ISO form.
    hour_ago.wall_us -= 3600ll * 1'000'000;
    write_text(update::_update_attempt_path(),
               common::dump_line({{"version", "9.9.9"}, {"at", common::format_iso_local(hour_ago)}, {"origine", "manuel"}}));
    // The server offers nothing newer, so whatever is said below can only concern the recorded
    // attempt: 9.9.9 was tried, but the program still runs its own version.
    manifest({{"version", V}});
    int calls = 0;
    // The second wait returns false, which leaves room for one check and no more.
    update_watch(t, tray_waits{}, [&](double) { return ++calls < 2; });
    ASSERT_EQ(r.said.size(), 1u);
    EXPECT_TRUE(common::starts_with(r.said[0], "notify: ")) << r.said[0];
    EXPECT_NE(r.said[0].find("9.9.9"), std::string::npos) << r.said[0];
}

TEST_F(TrayServer, TheWorkFolderIsMadeAndOpenedOrNamedInTheNotice) {
    config::settings c = cfg();
    c.collaborator = "Léa Martin";
    c.collaborator_email = "lea@example.com";
    // Neither level of this path exists yet, so the command has to create the parent as well.
    c.work_root = common::path_text(dir.path() / "travail" / "Ostrane");
    tray_context t{c, r.env()};
    const std::string root = common::path_text(dir.path() / "travail" / "Ostrane");
    _open_work_folder(t);
    EXPECT_TRUE(fs::is_directory(dir.path() / "travail" / "Ostrane"));
    EXPECT_EQ(r.said, std::vector<std::string>{"open " + root});

    r.said.clear();
    r.open_ok = false;
    _open_work_folder(t);
    // The failure is reported after the attempt to open, with the full path so that the person can
    // go there by hand. No exception is expected, unlike with the page of what is sent.
    EXPECT_EQ(r.said, (std::vector<std::string>{"open " + root, "notify: Impossible d'ouvrir " + root}));

    // A server answer of the wrong shape stops the update of the tree.
    r.said.clear();
    r.open_ok = true;
    // `work` should be a list. The folder already exists from the calls above, yet it is not
    // opened: the failed update of the tree comes before the opening, and its notice is the same.
    script({{"function", "get-challenges"}, {"body", {{"ok", true}, {"work", "pas une liste"}}}});
    _open_work_folder(t);
    EXPECT_EQ(r.said, std::vector<std::string>{"notify: Impossible d'ouvrir " + root});
}

}  // namespace
}  // namespace tavelin::tray
