// The notification-area icon as a collaborator meets it, under Wine on a
// virtual display of the scenario's own: its menu opened through the icon's
// window and worked with the keyboard, its boxes read by the window driver,
// its notifications read where it also writes them (its standard output),
// and every file, folder or address it opens handed to the prefix's
// recording opener.exe, so that nothing reaches the host's desktop or browser. The watchers' waits are shortened through
// TV_TEST_TRAY_WAITS.
#include <gtest/gtest.h>

#include <build_settings.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "common/convert.h"
#include "common/text.h"
#include "config/config.h"
#include "display_case.h"
#include "harness.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "test_support.h"
#include "wine_prefix.h"

namespace tavelin::e2e {
namespace {

using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::write_text;

const char* const ICON = "class:TavelinTray";
const std::string VERSION = config::APP_VERSION;
// Keys, as the menu reads them.
enum : unsigned { RETURN = 0x0D, ESCAPE = 0x1B, UP = 0x26, RIGHT = 0x27, DOWN = 0x28 };
// The icon's callback message, and the click that opens the menu.
constexpr unsigned ICON_CALLBACK = 0x8001, RIGHT_BUTTON_UP = 0x205, KEY_DOWN = 0x100;
// No watcher speaks during the scenario unless it says otherwise.
const char* const QUIET = "600,600,600,600";

using common::contains;
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string day_month(common::civil_day day) {
    const std::string d = common::format_day(day);
    return d.substr(8, 2) + "/" + d.substr(5, 2);
}

std::string notice(const std::string& day) {
    return "Le rapport du " + day +
           " n'a pas pu être envoyé. Il sera retenté automatiquement au prochain rapport (ou : clic droit → Générer le "
           "rapport maintenant).";
}

class Tray : public OnADisplay {
protected:
    fs::path exe() const { return c->install_dir() / "Tavelin.exe"; }
    fs::path claude_code() const { return c->home() / ".claude" / "projects"; }
    fs::path tray_log() const {
        return c->install_dir() / "logs" / ("tray_" + common::format_day(machine_today()) + ".log");
    }

    // The program in its install folder with an identity, as an installation
    // leaves it, with nothing started.
    void place_program(const std::string& name, const fs::path& program = windows_bin() / "Tavelin.exe") {
        fs::create_directories(c->install_dir());
        fs::copy_file(program, exe());
        write_text(c->install_dir() / "config.json",
                   "{\r\n  \"collaborator\": \"" + name + "\",\r\n  \"collaborator_email\": \"lea@example.com\"\r\n}");
    }

    // A Claude Code session of one request yesterday; that day.
    std::string write_yesterday_session() {
        const std::string yesterday = common::format_day(common::add_days(zone_today(), -1));
        write_text(claude_code() / "C--Users-lea-projet" / "session.jsonl",
                   json({{"type", "user"},
                         {"cwd", "C:\\Users\\lea\\projet"},
                         {"message", {{"role", "user"}, {"content", "Prépare le plan du rapport"}}},
                         {"timestamp", yesterday + "T10:00:00.000Z"}})
                           .dump() +
                       "\n");
        return yesterday;
    }

    std::unique_ptr<started_command> start_tray(const std::string& waits = QUIET) {
        return c->start(exe(), {"--tray"}, {{"TV_TEST_TRAY_WAITS", waits}});
    }

    // Right click on the icon, then the keys; the menu has a second to show.
    bool menu(std::initializer_list<unsigned> keys) {
        if (!driver->send(ICON, ICON_CALLBACK, 0, RIGHT_BUTTON_UP)) return false;
        std::this_thread::sleep_for(1s);
        for (unsigned k : keys)
            if (!driver->send(ICON, KEY_DOWN, k, 0)) return false;
        return true;
    }

    // What opener.exe was asked to open, oldest first, once it was.
    std::vector<std::string> opened(std::size_t at_least, int seconds = 30) {
        std::vector<std::string> out;
        for (int i = 0; i < seconds * 10; ++i) {
            out.clear();
            for (const json& call : c->calls("opener"))
                if (!call["args"].empty()) out.push_back(call["args"][0].get<std::string>());
            if (out.size() >= at_least) break;
            std::this_thread::sleep_for(100ms);
        }
        return out;
    }

    // Waits until the tray has notified this text; false after `seconds`.
    bool notified(const started_command& tray, const std::string& text, int seconds = 60) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (contains(tray.output(), "Tavelin: " + text + "\n")) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    bool wait_for_file(const fs::path& file, bool present, int seconds = 20) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (fs::exists(file) == present) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void quit(started_command& tray) {
        ASSERT_TRUE(menu({UP, RETURN})) << problem();
        run_result r = tray.finish(30);
        EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
        EXPECT_TRUE(driver->gone(ICON, 10)) << problem();
    }
};

// The icon with its tooltip, its menu and the "Paramètres" sub-menu (kept as
// screenshots), a second tray refused at once, the start-up toggle both ways
// with its check mark, and "Quitter".
TEST_F(Tray, TheIconItsMenuTheStartupToggleAndQuitting) {
    place_program("Léa Martin");
    running = start_tray();
    ASSERT_TRUE(driver->wait(ICON)) << problem() << running->finish(1).err;
    auto icon = driver->read(ICON);
    ASSERT_TRUE(icon.has_value()) << problem();
    EXPECT_EQ((*icon)["title"], "Tavelin — actif (v" + VERSION + ")");

    // Wine's stand-in for the taskbar shows one control per icon.
    auto icons = [&] {
        auto area = driver->read("Wine System Tray");
        std::size_t n = 0;
        if (area)
            for (const auto& control : (*area)["controls"]) n += control.value("visible", false);
        return n;
    };
    EXPECT_EQ(icons(), 1u);
    // The taskbar comes back (Explorer restarted): so does the icon.
    ASSERT_TRUE(driver->untray(ICON)) << problem();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(icons(), 0u);
    ASSERT_TRUE(driver->send(ICON, "TaskbarCreated")) << problem();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(icons(), 1u);

    const auto before = std::chrono::steady_clock::now();
    run_result second = c->run(exe(), {"--tray"});
    EXPECT_EQ(second.exit_code, 0) << second.out << untraced(second.err);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
    EXPECT_TRUE(running->running());

    ASSERT_TRUE(menu({})) << problem();
    EXPECT_TRUE(driver->shot("01-menu")) << problem();
    ASSERT_TRUE(menu({UP, UP, RIGHT})) << problem();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(driver->shot("02-parametres")) << problem();

    // "Démarrer avec Windows": the shortcut to the installed program appears…
    ASSERT_FALSE(fs::exists(c->startup_lnk()));
    ASSERT_TRUE(driver->send(ICON, KEY_DOWN, RETURN, 0)) << problem();
    ASSERT_TRUE(wait_for_file(c->startup_lnk(), true));
    run_result lnk = c->run(windows_bin() / "tavelin_test_child.exe", {"shortcut", c->win(c->startup_lnk())});
    auto link = common::parse_json(lnk.out, false);
    ASSERT_TRUE(link.has_value()) << lnk.out << untraced(lnk.err);
    EXPECT_EQ((*link)["target"], c->win(exe()));
    EXPECT_EQ((*link)["arguments"], "--tray");
    // …the check mark follows (see the screenshot)…
    ASSERT_TRUE(menu({UP, UP, RIGHT})) << problem();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(driver->shot("03-parametres-coche")) << problem();
    // …and the same command removes it, with the legacy Run value.
    ASSERT_EQ(c->run(common::u8path("reg"), {"add", RUN_KEY, "/v", "Tavelin", "/d", "x", "/f"}).exit_code, 0);
    ASSERT_TRUE(driver->send(ICON, KEY_DOWN, RETURN, 0)) << problem();
    ASSERT_TRUE(wait_for_file(c->startup_lnk(), false));
    EXPECT_NE(c->run(common::u8path("reg"), {"query", RUN_KEY, "/v", "Tavelin"}).exit_code, 0);

    // "Modifier mes informations…" starts the identity form in a process of its own.
    const std::string form = "Tavelin — installation";
    ASSERT_TRUE(menu({UP, UP, RIGHT, DOWN, RETURN})) << problem();
    ASSERT_TRUE(driver->wait(form)) << problem();
    ASSERT_TRUE(driver->close(form)) << problem();
    EXPECT_TRUE(driver->gone(form)) << problem();

    quit(*running);
}

// A command that fails says so, and the menu opens again after it: here the
// Startup folder is a file (a damaged profile), so "Démarrer avec Windows"
// cannot make its shortcut. Like the thread that fails at the start (the
// server sends a work file that is no text), it leaves its line in the
// tray's log, the only trace a program without a console keeps.
TEST_F(Tray, AFailedCommandIsNotifiedAndTheMenuOpensAgain) {
    place_program("Léa Martin");
    const fs::path startup = c->startup_lnk().parent_path();
    fs::remove_all(startup);
    write_text(startup, "pas un dossier");
    server.post("/_admin/script",
                {{"function", "get-challenges"},
                 {"body", {{"ok", true}, {"work", {{"folders", json::array()}, {"files", {{"a.txt", 5}}}}}}}});
    running = start_tray();
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    ASSERT_TRUE(menu({UP, UP, RIGHT, RETURN})) << problem();
    EXPECT_TRUE(notified(*running,
                         "« Démarrer avec Windows » a échoué : le raccourci de démarrage n'a pas pu être créé.", 30))
        << running->output();
    EXPECT_TRUE(fs::is_regular_file(startup));

    ASSERT_TRUE(menu({DOWN, DOWN, DOWN, DOWN, RETURN})) << problem();
    EXPECT_EQ(opened(1), std::vector<std::string>{::tavelin::build::dashboard_url}) << running->output();
    quit(*running);
    const std::string logged = read_text(tray_log());
    EXPECT_EQ(count_of(logged, "  « Démarrer avec Windows » a échoué : le raccourci de démarrage n'a pas pu être créé.\r\n"), 1u)
        << logged;
    EXPECT_EQ(count_of(logged, "  La mise à jour des dossiers de travail a échoué : réponse de get-challenges "
                               "inattendue : le contenu de a.txt n'est pas un texte.\r\n"),
              1u)
        << logged;
}

// A menu that cannot be built leaves its line in the tray's log and the menu
// last built, which opens again: the tray's own boundary, around an icon whose
// menu breaks on demand (a small program of the tests).
TEST_F(Tray, AMenuThatCannotBeBuiltLeavesTheLastOne) {
    running = c->start(windows_bin() / "tavelin_tray_faults.exe", {});
    ASSERT_TRUE(driver->wait(ICON)) << problem() << running->finish(1).err;
    ASSERT_TRUE(menu({DOWN, RETURN})) << problem();  // "Casser le menu"
    // The line itself, not the file: the file is there before its line is.
    const std::string line = "  La construction du menu a échoué : menu en panne.\r\n";
    EXPECT_TRUE(wait_for_text(tray_log(), line, 10));
    const std::string logged = read_text(tray_log());
    EXPECT_EQ(count_of(logged, line), 1u) << logged;
    ASSERT_TRUE(menu({DOWN, DOWN, RETURN})) << problem();  // "Quitter", still there
    run_result r = running->finish(30);
    EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    EXPECT_EQ(r.out, "Tavelin (journal) : La construction du menu a échoué : menu en panne.\nfin\n");
}

// "Générer le rapport maintenant" with the server down: the day is kept, and
// the notice says so rather than announce a copy by e-mail.
TEST_F(Tray, ReportingNowWithTheServerDownSaysTheDayIsKept) {
    place_program("Léa Martin");
    const std::string yesterday = write_yesterday_session();
    // The backend of the whole run comes back whatever happens here.
    struct restart {
        ~restart() { shared_backend_up(); }
    } back;
    shared->server.stop();

    running = start_tray();
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    ASSERT_TRUE(menu({DOWN, DOWN, DOWN, DOWN, DOWN, RETURN})) << problem();
    ASSERT_TRUE(notified(*running,
                         "Le rapport n'a pas été transmis : le jour est gardé et sera renvoyé au prochain run. Journal "
                         "ouvert.",
                         180))
        << running->output();
    EXPECT_FALSE(contains(running->output(), "Une copie est envoyée par email")) << running->output();
    const fs::path log = c->install_dir() / "logs" / ("run_" + common::format_day(machine_today()) + ".log");
    EXPECT_EQ(opened(1), std::vector<std::string>{c->win(log)});
    EXPECT_TRUE(contains(read_text(log), "  [envoi] ÉCHEC (" + yesterday + ")")) << read_text(log);
    EXPECT_TRUE(contains(read_text(c->install_dir() / "retry_queue.json"), yesterday));
    quit(*running);
}

// A program built with the team's keys does not install a version they did
// not sign: "Mettre à jour le logiciel" says so, and nothing is recorded.
TEST_F(Tray, AVersionTheTeamDidNotSignIsRefused) {
    if (!fs::exists(keyed_program())) {
        if (platform::get_env("CI")) FAIL() << keyed_program() << " introuvable";
        GTEST_SKIP() << keyed_program() << " introuvable (construire : cmake --preset windows-keys)";
    }
    place_program("Léa Martin", keyed_program());
    server.post("/_admin/manifest", {{"version", "9.99.9"}, {"auto", false}, {"sha256", std::string(64, 'a')}});
    running = start_tray();
    ASSERT_TRUE(driver->wait(ICON)) << problem() << running->finish(1).err;
    ASSERT_TRUE(menu({UP, UP, UP, RETURN})) << problem();
    const std::string title = "Tavelin — mise à jour";
    ASSERT_TRUE(driver->wait(title, 30)) << problem();
    EXPECT_EQ(driver->box_text(title),
              "La version 9.99.9 publiée n'a pas de signature valide de l'équipe : elle ne sera pas installée.");
    EXPECT_TRUE(driver->shot("01-version-non-signee")) << problem();
    ASSERT_TRUE(driver->press(title, "#1")) << problem();
    EXPECT_FALSE(fs::exists(c->install_dir() / "update_attempt.json"));
    quit(*running);
}

// What the team's signature does not cover sends nobody anywhere: a signed
// version whose package cannot be had fails, and the page then opened is the
// manifest's `info_url` only on the dashboard's own host, else the
// dashboard's download page.
TEST_F(Tray, AFailedUpdateOpensOnlyAPageOfTheDashboard) {
    if (!fs::exists(keyed_program())) {
        if (platform::get_env("CI")) FAIL() << keyed_program() << " introuvable";
        GTEST_SKIP() << keyed_program() << " introuvable (construire : cmake --preset windows-keys)";
    }
    place_program("Léa Martin", keyed_program());
    const std::string next = "9.99.9", sha(64, 'a');
    testing_support::temp_dir work;
    const std::string signature = signature_by("equipe-1", next, sha, work.path());
    const std::string dashboard = ::tavelin::build::dashboard_url;
    running = start_tray();
    ASSERT_TRUE(driver->wait(ICON)) << problem() << running->finish(1).err;
    const std::string title = "Tavelin — mise à jour";
    std::size_t pages = 0;
    for (const auto& [info_url, page] : {std::pair<std::string, std::string>{"https://evil.example/maj", dashboard + "/info"},
                                         {dashboard + "/telecharger?v=" + next, dashboard + "/telecharger?v=" + next}}) {
        SCOPED_TRACE(info_url);
        // The host changed what the signature does not cover: a dead address, another page.
        server.post("/_admin/manifest", {{"version", next},
                                         {"auto", true},
                                         {"sha256", sha},
                                         {"signature", signature},
                                         {"download", "http://127.0.0.1:9/TavelinSetup.zip"},
                                         {"info_url", info_url}});
        ASSERT_TRUE(menu({UP, UP, UP, RETURN})) << problem();
        ASSERT_TRUE(driver->wait(title, 30)) << problem();
        EXPECT_TRUE(contains(driver->box_text(title).value_or(""), "Une nouvelle version est disponible (v" + next))
            << driver->box_text(title).value_or("");
        ASSERT_TRUE(driver->press(title, "#6")) << problem();
        ASSERT_TRUE(driver->gone(title)) << problem();
        ASSERT_TRUE(driver->wait(title, 60)) << problem();
        EXPECT_EQ(driver->box_text(title),
                  "La mise à jour automatique a échoué.\n\nLa page de téléchargement va s'ouvrir pour une mise à jour "
                  "manuelle.");
        ASSERT_TRUE(driver->press(title, "#1")) << problem();
        ASSERT_TRUE(driver->gone(title)) << problem();
        auto seen = opened(++pages);
        ASSERT_EQ(seen.size(), pages) << running->output();
        EXPECT_EQ(seen.back(), page);
    }
    quit(*running);
}

// A tray started from a copy outside the install folder, with nothing
// installed (a development copy): "Démarrer avec Windows" starts that copy.
TEST_F(Tray, ADevelopmentCopyPutsItselfInTheStartup) {
    const fs::path copy = c->drive_c() / "dev" / "Tavelin.exe";
    fs::create_directories(copy.parent_path());
    fs::copy_file(windows_bin() / "Tavelin.exe", copy);
    running = c->start(copy, {"--tray"}, {{"TV_TEST_TRAY_WAITS", QUIET}});
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    ASSERT_TRUE(menu({UP, UP, RIGHT, RETURN})) << problem();
    ASSERT_TRUE(wait_for_file(c->startup_lnk(), true));
    run_result lnk = c->run(windows_bin() / "tavelin_test_child.exe", {"shortcut", c->win(c->startup_lnk())});
    auto link = common::parse_json(lnk.out, false);
    ASSERT_TRUE(link.has_value()) << lnk.out << untraced(lnk.err);
    EXPECT_EQ((*link)["target"], c->win(copy));
    quit(*running);
}

// "État du dernier run" for a profile with a run today at 10:42, 135 active
// minutes today and two queued days; the diagnostic without a Cowork folder
// and with a server that answers 204; the status window again once the
// session is Cowork's and Claude Code is not installed. An application that
// is not installed costs no wait: each window shows at once (the readiness
// test of a missing folder would hold it 9 seconds).
TEST_F(Tray, TheStatusWindowAndTheDiagnostic) {
    place_program("Léa Martin");
    const common::civil_day today = machine_today();
    const fs::path log = c->install_dir() / "logs" / ("run_" + common::format_day(today) + ".log");
    write_text(log, "run\n");
    const std::int64_t wall_s = today.days * 86400 + 10 * 3600 + 42 * 60 + 10;
    fs::last_write_time(log, fs::file_time_type::clock::now() +
                                 std::chrono::seconds(platform::local_wall_to_utc(wall_s) -
                                                      platform::now_utc_us() / 1'000'000));
    const common::civil_day a = common::add_days(today, -3), b = common::add_days(today, -1);
    write_text(c->install_dir() / "retry_queue.json",
               "{\"days\": [\"" + common::format_day(b) + "\", \"" + common::format_day(a) + "\"]}");
    // Today in the report zone, 08:00 to 10:15 UTC, an event every three minutes.
    const std::string d = common::format_day(zone_today());
    std::string lines;
    for (int m = 0; m <= 135; m += 3) {
        char at[32];
        std::snprintf(at, sizeof at, "T%02d:%02d:00.000Z", 8 + m / 60, m % 60);
        json l = {{"type", m % 2 ? "assistant" : "user"},
                  {"cwd", "C:\\Users\\lea\\projet"},
                  {"message", {{"role", m % 2 ? "assistant" : "user"}, {"content", "Étape " + std::to_string(m)}}},
                  {"timestamp", d + at}};
        lines += l.dump() + "\n";
    }
    write_text(claude_code() / "C--Users-lea-projet" / "session.jsonl", lines);

    running = start_tray();
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    const std::string state = "Tavelin — état";
    const std::string day = common::format_day(today);
    const std::string state_text =
        "État de Tavelin\n\nVersion installée : v" + VERSION + "\nCollaborateur : Léa Martin\nStatut : actif ✓\nDernier run : " +
        day.substr(8, 2) + "/" + day.substr(5, 2) + "/" + day.substr(0, 4) +
        " à 10:42\nActivité Claude détectée aujourd'hui : 2 h 15 min\nProchain rapport : automatique, "
        "chaque jour à 12 h.\nEn attente de renvoi automatique : " +
        day_month(a) + ", " + day_month(b);
    // From the click to the window on the screen, the driver's own start included.
    auto open_state = [&](const char* shot) {
        ASSERT_TRUE(menu({DOWN, DOWN, DOWN, DOWN, DOWN, DOWN})) << problem();
        const auto clicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(driver->send(ICON, KEY_DOWN, RETURN, 0)) << problem();
        ASSERT_TRUE(driver->wait(state)) << problem();
        const auto shown = std::chrono::steady_clock::now() - clicked;
        std::printf("fenêtre d'état (%s) : %.2f s\n", shot, std::chrono::duration<double>(shown).count());
        EXPECT_LT(shown, 2s) << shot;
        EXPECT_EQ(driver->box_text(state), state_text);
        EXPECT_TRUE(driver->shot(shot)) << problem();
        ASSERT_TRUE(driver->press(state, "#1")) << problem();
        ASSERT_TRUE(driver->gone(state)) << problem();
    };
    open_state("01-etat");
    if (HasFatalFailure()) return;

    server.post("/_admin/script", {{"function", "get-settings"}, {"status", 204}});
    ASSERT_TRUE(menu({UP, UP, RIGHT, DOWN, DOWN, RETURN})) << problem();
    const std::string diag = "Tavelin — diagnostic";
    ASSERT_TRUE(driver->wait(diag)) << problem();
    EXPECT_EQ(driver->box_text(diag),
              "Diagnostic du logiciel :\n\n• Dossier Cowork : ABSENT (non installé sur ce poste)\n• Dossier Claude Code : "
              "OK\n• Connexion au serveur : ÉCHEC\n\nUn élément pose problème. Vérifiez que Claude est lancé, réessayez "
              "dans quelques minutes, ou contactez l'administrateur.");
    EXPECT_TRUE(driver->shot("02-diagnostic")) << problem();
    ASSERT_TRUE(driver->press(diag, "#1")) << problem();
    std::vector<json> probes = server.payloads("get-settings");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0], json::object());

    // The same session, now the desktop application's, and no Claude Code at all.
    const fs::path cowork = c->home() / "AppData" / "Roaming" / "Claude" / "local-agent-mode-sessions" / "acct" / "org";
    fs::create_directories(cowork / "local_1");
    fs::rename(claude_code() / "C--Users-lea-projet" / "session.jsonl", cowork / "local_1" / "session.jsonl");
    fs::remove_all(c->home() / ".claude");
    open_state("03-etat-cowork-seul");

    quit(*running);
}

// The diagnostic waiting on a server that answers after 12 seconds, then
// "Mettre à jour le logiciel" on a manifest that comes as late: each time the
// menu opens again while the command still waits, and the command's own box or
// notice comes when the answer does. The time from the right click to the menu
// on the screen (the driver's own start included) is printed.
TEST_F(Tray, TheMenuOpensWhileTheDiagnosticAndTheUpdateCheckWait) {
    place_program("Léa Martin");
    running = start_tray();
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    const std::string menu_window = "shown:#32768", diag = "Tavelin — diagnostic";
    auto menu_opens_meanwhile = [&](const char* what, const std::function<bool()>& waiting) {
        const auto clicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(driver->send(ICON, ICON_CALLBACK, 0, RIGHT_BUTTON_UP)) << problem();
        ASSERT_TRUE(driver->wait(menu_window, 5)) << what << " : " << problem();
        const auto shown = std::chrono::steady_clock::now() - clicked;
        std::printf("menu ouvert pendant %s : %.2f s\n", what, std::chrono::duration<double>(shown).count());
        EXPECT_TRUE(waiting()) << what << " : déjà fini";
        ASSERT_TRUE(driver->send(ICON, KEY_DOWN, ESCAPE, 0)) << problem();
        ASSERT_TRUE(driver->gone(menu_window, 10)) << problem();
    };

    server.post("/_admin/script", {{"function", "get-settings"}, {"status", 200}, {"delay_ms", 12000}});
    ASSERT_TRUE(menu({UP, UP, RIGHT, DOWN, DOWN, RETURN})) << problem();
    menu_opens_meanwhile("le diagnostic", [&] { return !driver->wait(diag, 0); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver->wait(diag, 30)) << problem();
    EXPECT_TRUE(contains(driver->box_text(diag).value_or(""), "• Connexion au serveur : OK\n"));
    ASSERT_TRUE(driver->press(diag, "#1")) << problem();
    ASSERT_TRUE(driver->gone(diag)) << problem();
    EXPECT_EQ(server.payloads("get-settings").size(), 1u);

    const std::string up_to_date = "Vous êtes à jour (v" + VERSION + ").";
    server.post("/_admin/script", {{"function", "version.json"}, {"body", {{"version", VERSION}}}, {"delay_ms", 12000}});
    ASSERT_TRUE(menu({UP, UP, UP, RETURN})) << problem();
    menu_opens_meanwhile("la vérification des versions",
                         [&] { return !contains(running->output(), "Tavelin: " + up_to_date + "\n"); });
    if (HasFatalFailure()) return;
    EXPECT_TRUE(notified(*running, up_to_date, 30)) << running->output();

    quit(*running);
}

// "Générer le rapport maintenant" runs the daily job in the tray's process:
// the report reaches the backend, the run log holds the run, the log is
// opened; the dashboard and the work folder open through their associations.
TEST_F(Tray, ReportingNowAndOpeningThings) {
    place_program("Léa Martin");
    const std::string yesterday = write_yesterday_session();

    running = start_tray();
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    ASSERT_TRUE(menu({DOWN, DOWN, DOWN, DOWN, DOWN, RETURN})) << problem();
    EXPECT_TRUE(notified(*running, "Génération du rapport en cours…"));
    ASSERT_TRUE(notified(*running,
                         std::string("Rapport traité, journal ouvert. Une copie est envoyée par email à ") +
                             ::tavelin::build::recipient + " et à ton adresse.",
                         120))
        << running->output();
    const fs::path log = c->install_dir() / "logs" / ("run_" + common::format_day(machine_today()) + ".log");
    const std::string logged = read_text(log);
    EXPECT_TRUE(contains(logged, yesterday)) << logged;
    std::vector<json> reports = server.payloads("send-report");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().value("collaborator", ""), "Léa Martin");
    EXPECT_EQ(opened(1), std::vector<std::string>{c->win(log)});

    ASSERT_TRUE(menu({DOWN, DOWN, DOWN, DOWN, RETURN})) << problem();
    auto two = opened(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], ::tavelin::build::dashboard_url);

    ASSERT_TRUE(menu({DOWN, DOWN, DOWN, RETURN})) << problem();
    auto three = opened(3);
    ASSERT_EQ(three.size(), 3u) << running->output();
    EXPECT_EQ(three[2], c->win(c->home() / "Documents" / "Ostrane"));
    EXPECT_TRUE(fs::is_directory(c->home() / "Documents" / "Ostrane"));

    quit(*running);
}

// "Ce que Tavelin envoie…" makes the page of what was sent, with today's
// report as it would be sent now, and hands it to the browser (the prefix's
// recording opener): the page names today's requests and yesterday's sent ones.
TEST_F(Tray, WhatIsSentOpensInTheBrowserWithTodaysReport) {
    place_program("Léa Martin");
    const std::string today = common::format_day(zone_today());
    write_text(claude_code() / "C--Users-lea-projet" / "aujourdhui.jsonl",
               json({{"type", "user"},
                     {"cwd", "C:\\Users\\lea\\projet"},
                     {"message", {{"role", "user"}, {"content", "Relis la note <b>du jour</b> & corrige-la"}}},
                     {"timestamp", today + "T06:00:00.000Z"}})
                       .dump() +
                   "\n");
    // A record of an earlier day, as a run left it.
    write_text(c->install_dir() / "envois" / (common::format_day(machine_today()) + ".jsonl"),
               json({{"le", common::format_day(machine_today()) + "T05:00:00"},
                     {"fonction", "send-report"},
                     {"jour", "2026-03-02"},
                     {"resultat", "accepte"},
                     {"contenu",
                      {{"report_date", "2026-03-02"},
                       {"tasks", json::array({{{"title", "Plan"},
                                               {"requests", json::array({{{"t", "09:00"}, {"text", "Demande déjà envoyée"}}})}}})}}}})
                       .dump() +
                   "\n");

    running = start_tray();
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    ASSERT_TRUE(menu({DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, RETURN})) << problem();
    const fs::path page = c->install_dir() / "envois" / "index.html";
    EXPECT_EQ(opened(1), std::vector<std::string>{c->win(page)}) << running->output();
    const std::string html = read_text(page);
    EXPECT_TRUE(contains(html, "Aujourd'hui, jusqu'à maintenant — pas encore envoyé")) << html.substr(0, 2000);
    EXPECT_TRUE(contains(html, "Relis la note &lt;b&gt;du jour&lt;/b&gt; &amp; corrige-la"));
    EXPECT_TRUE(contains(html, "Demande déjà envoyée"));
    EXPECT_TRUE(contains(html, "Rapport du lundi 2 mars 2026"));
    // Nothing was sent to make it.
    EXPECT_TRUE(server.payloads("send-report").empty());
    EXPECT_TRUE(server.payloads("summarize").empty());
    quit(*running);
}

// A failed run is notified once, naming its last failed day; not again after
// a restart; the next failed run is.
TEST_F(Tray, AFailedRunIsNotifiedOnceAcrossRestarts) {
    place_program("Léa Martin");
    const common::civil_day today = machine_today();
    const std::string d1 = common::format_day(common::add_days(today, -2)),
                      d2 = common::format_day(common::add_days(today, -1));
    const std::string at = common::format_day(today) + "T12:00:05";
    write_text(c->install_dir() / "last_run.json",
               json({{"at", at}, {"target", d2}, {"sent", json::array()}, {"failed", {d1, d2}}, {"ok", false}}).dump());

    running = start_tray("600,600,1,1");
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    ASSERT_TRUE(notified(*running, notice(d2), 30)) << running->output();
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(count_of(running->output(), notice(d2)), 1u) << running->output();
    EXPECT_EQ(read_text(c->install_dir() / "notify_seen.json"), "{\"at\": \"" + at + "\"}");
    quit(*running);

    running = start_tray("600,600,1,1");
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(contains(running->output(), "Le rapport du ")) << running->output();
    // The next run failed too, with nothing in its list.
    const std::string later = common::format_day(today) + "T12:30:00";
    write_text(c->install_dir() / "last_run.json",
               json({{"at", later}, {"target", d2}, {"failed", json::array()}, {"ok", false}}).dump());
    EXPECT_TRUE(notified(*running, notice(d2), 30)) << running->output();
    quit(*running);
}

// The version watcher: an offer refused holds, a newer version is offered at
// once, and an accepted one installs through the update and the installer,
// after which the tray comes back in the new version.
TEST_F(Tray, TheVersionWatcherOffersAndAnAcceptedUpdateBringsTheTrayBack) {
    install_quietly({{"TV_TEST_TRAY_WAITS", "1,2,600,600"}});
    ASSERT_TRUE(driver->wait(ICON)) << problem();
    const std::string offer = "Tavelin — mise à jour disponible";
    server.post("/_admin/manifest", {{"version", "9.0.0"}, {"auto", false}});
    ASSERT_TRUE(driver->wait(offer, 30)) << problem();
    EXPECT_EQ(driver->box_text(offer),
              "Une nouvelle version du logiciel de rapport est disponible (v9.0.0 — vous avez la v" + VERSION +
                  ").\n\nMettre à jour maintenant ?\n\nLa mise à jour est automatique (~1 minute), conserve vos "
                  "informations, et l'icône redémarre toute seule.");
    EXPECT_TRUE(driver->shot("01-offre")) << problem();
    ASSERT_TRUE(driver->press(offer, "#7")) << problem();
    ASSERT_TRUE(driver->gone(offer)) << problem();
    // Refused: two more checks pass without a question.
    EXPECT_FALSE(driver->wait(offer, 6)) << "version refusée proposée de nouveau";
    EXPECT_TRUE(contains(read_text(c->install_dir() / "update_snooze.json"), "9.0.0"));

    std::string trouble;
    publish_release("9.99.9", trouble);
    ASSERT_TRUE(trouble.empty()) << trouble;
    ASSERT_TRUE(driver->wait(offer, 30)) << problem();
    EXPECT_TRUE(contains(driver->box_text(offer).value_or(""), "(v9.99.9 — vous avez la v" + VERSION + ")"));
    ASSERT_TRUE(driver->press(offer, "#6")) << problem();

    // The installer replaces the program and starts the new tray; its closing
    // box, when it shows one, is answered.
    const std::string done = "Tavelin — mise à jour";
    bool back = false;
    for (int i = 0; i < 120 && !back; ++i) {
        if (driver->wait(done, 1)) driver->press(done, "#1");
        if (auto now = driver->read(ICON)) back = (*now)["title"] == "Tavelin — actif (v9.99.9)";
    }
    EXPECT_TRUE(back) << problem();
    EXPECT_EQ(read_text(exe()), newer_program(read_text(windows_bin() / "Tavelin.exe"), VERSION, "9.99.9"));
    json attempt = common::parse_json(read_text(c->install_dir() / "update_attempt.json"), false).value_or(json());
    EXPECT_EQ(attempt.value("version", ""), "9.99.9");
    EXPECT_EQ(attempt.value("origine", ""), "manuel");
}

// Without a notification area (the Linux build), --tray ends with 1.
TEST(TrayNative, WithoutANotificationAreaTheTrayEndsWith1) {
    program prog = program_of(build::native);
    if (!prog.problem.empty()) GTEST_SKIP() << prog.problem;
    testing_support::temp_dir dir;
    profile p{dir.path()};
    p.create(cowork_folder::absent);
    run_result r = run_program(build::native, p, "--tray");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
}

}  // namespace
}  // namespace tavelin::e2e
