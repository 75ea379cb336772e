// What a collaborator sees: the identity form and the boxes of the
// interactive installer and of identity editing, as real windows under Wine on
// a virtual display of the scenario's own, worked from inside its prefix by
// the window driver. Screenshots of what a person would see are kept under
// build/native/e2e-output/screenshots/<scenario>/.
#include <gtest/gtest.h>

#include <build_settings.h>

#include <chrono>
#include <thread>

#include "common/convert.h"
#include "common/text.h"
#include "harness.h"
#include "platform/env.h"
#include "test_support.h"
#include "display_case.h"
#include "wine_prefix.h"

namespace tavelin::e2e {
namespace {

using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::write_text;

const char* const FORM = "Tavelin — installation";

std::string identity_text(const std::string& name, const std::string& email) {
    return "{\r\n  \"collaborator\": \"" + name + "\",\r\n  \"collaborator_email\": \"" + email + "\"\r\n}";
}

std::string closing_text(const std::string& name, const std::string& copy) {
    return "Installation terminée ✓\n\nCollaborateur : " + name +
           "\nLe rapport d'activité sera généré chaque jour à 12:00 (pour la journée précédente, complète) et envoyé à "
           "manager@example.com" + copy +
           ".\n\nLe rapport est généré et envoyé automatiquement chaque jour — il n'y a rien à lancer ni à faire.\n\n"
           "Une icône « Tavelin » est présente dans la barre des tâches (près de l'horloge) : clic droit dessus pour "
           "voir l'état, générer un rapport ou mettre à jour.\n\nVous pouvez fermer cette fenêtre.";
}

// A message box shows its text as the program gave it, line breaks included.
std::string shown(const std::string& text) { return text; }

const json* control_with_text(const json& window, const std::string& text) {
    for (const auto& c : window["controls"])
        if (c.value("text", "") == text) return &c;
    return nullptr;
}

const json* field(const json& window, int n) {
    for (const auto& c : window["controls"])
        if (c.value("field", -1) == n) return &c;
    return nullptr;
}

struct box {
    int x, y, w, h;
};
box box_of(const json& c) {
    const json& r = c["rect"];
    return {r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()};
}

// Every control lies inside the client area and none overlaps another: no
// text is cut by the window's edge or hidden under a field.
void expect_laid_out(const json& window) {
    const int width = window["client"][2].get<int>(), height = window["client"][3].get<int>();
    std::vector<std::pair<std::string, box>> boxes;
    for (const auto& c : window["controls"]) {
        box b = box_of(c);
        EXPECT_GE(b.x, 0) << c.dump();
        EXPECT_GE(b.y, 0) << c.dump();
        EXPECT_LE(b.x + b.w, width) << c.dump();
        EXPECT_LE(b.y + b.h, height) << c.dump();
        for (const auto& [text, o] : boxes)
            EXPECT_FALSE(b.x < o.x + o.w && o.x < b.x + b.w && b.y < o.y + o.h && o.y < b.y + b.h)
                << c.dump() << " chevauche " << text;
        boxes.emplace_back(c.value("text", ""), b);
    }
}

// A new user: the installer without argument shows the form pre-filled with
// the proposed name, takes what is typed (accents included), installs, and
// closes with the box that names the collaborator and both addresses.
TEST_F(OnADisplay, FirstInstallationAsANewUserMeetsIt) {
    const fs::path setup = c->unpack_package();
    running = c->start(common::u8path("cmd"), {"/c", "set USERNAME=jean.dupont&& " + c->win(setup)});
    ASSERT_TRUE(driver->wait(FORM)) << problem();

    auto form = driver->read(FORM);
    ASSERT_TRUE(form.has_value()) << problem();
    EXPECT_EQ((*form)["client"][2], 440);
    EXPECT_EQ((*form)["client"][3], 250);
    EXPECT_EQ((*form)["resizable"], false);
    EXPECT_EQ((*form)["maximizable"], false);
    EXPECT_EQ((*form)["topmost"], true);
    ASSERT_NE(field(*form, 0), nullptr);
    ASSERT_NE(field(*form, 1), nullptr);
    EXPECT_EQ((*field(*form, 0))["text"], "Jean Dupont");
    EXPECT_EQ((*field(*form, 1))["text"], "");
    EXPECT_EQ((*field(*form, 0))["focus"], true);
    for (const char* text : {"Confirmez vos informations", "Nom / prénom :", "Votre email :", "Valider et installer"})
        EXPECT_NE(control_with_text(*form, text), nullptr) << text;
    EXPECT_NE(control_with_text(
                  *form, "Elles servent à identifier vos rapports d'activité\r\net à vous en envoyer une copie."),
              nullptr);
    expect_laid_out(*form);

    // Enter submits nothing.
    ASSERT_TRUE(driver->key(FORM, "return")) << problem();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(driver->wait(FORM, 1)) << "Entrée a fermé le formulaire";

    ASSERT_TRUE(driver->set(FORM, 0, "  Éloïse Noël-Péré ")) << problem();
    ASSERT_TRUE(driver->set(FORM, 1, "eloise@example.com")) << problem();
    EXPECT_TRUE(driver->shot("01-formulaire-rempli")) << problem();
    ASSERT_TRUE(driver->press(FORM, "Valider et installer")) << problem();

    const std::string done = "Tavelin — installé";
    ASSERT_TRUE(driver->wait(done)) << problem() << running->finish(1).out;
    EXPECT_TRUE(driver->gone(FORM)) << problem();
    EXPECT_EQ(driver->box_text(done), shown(closing_text("Éloïse Noël-Péré", " et à eloise@example.com")));
    EXPECT_TRUE(driver->shot("02-installation-terminee")) << problem();
    ASSERT_TRUE(driver->press(done, "#1")) << problem();

    run_result r = running->finish(60);
    EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    EXPECT_EQ(read_text(c->install_dir() / "config.json"), identity_text("Éloïse Noël-Péré", "eloise@example.com"));
    EXPECT_EQ(heartbeat_names(server), std::vector<std::string>{"Éloïse Noël-Péré"});

    // The installed program's first icon, as the shell gives it to the
    // shortcuts (",0") and to the list of installed programs.
    auto icons = driver->extract(c->install_dir() / "Tavelin.exe");
    ASSERT_TRUE(icons.has_value()) << problem();
    EXPECT_EQ(*icons, json({{"count", 1}, {"big", 32}, {"small", 16}}));
}

// The name field emptied and no address: the proposed name is installed, and
// the closing box names no second address.
TEST_F(OnADisplay, AnEmptiedNameInstallsTheProposedOne) {
    const fs::path setup = c->unpack_package();
    running = c->start(common::u8path("cmd"), {"/c", "set USERNAME=marie_claire&& " + c->win(setup)});
    ASSERT_TRUE(driver->wait(FORM)) << problem();
    ASSERT_TRUE(driver->set(FORM, 0, "   ")) << problem();
    ASSERT_TRUE(driver->press(FORM, "Valider et installer")) << problem();
    const std::string done = "Tavelin — installé";
    ASSERT_TRUE(driver->wait(done)) << problem();
    EXPECT_EQ(driver->box_text(done), shown(closing_text("Marie Claire", "")));
    ASSERT_TRUE(driver->press(done, "#1")) << problem();
    run_result r = running->finish(60);
    EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    EXPECT_EQ(read_text(c->install_dir() / "config.json"), identity_text("Marie Claire", ""));
}

// --edit-identity on an installed profile: closed from the title bar it
// changes nothing; emptied fields keep the identity; a new name reaches the
// server's heartbeat and the box.
TEST_F(OnADisplay, EditingTheIdentity) {
    install_quietly();
    const std::string before = identity_text("Léa Martin", "lea@example.com");
    write_text(c->install_dir() / "config.json", before);
    const fs::path exe = c->install_dir() / "Tavelin.exe";

    running = c->start(exe, {"--edit-identity"});
    ASSERT_TRUE(driver->wait(FORM)) << problem();
    auto form = driver->read(FORM);
    ASSERT_TRUE(form.has_value()) << problem();
    EXPECT_EQ((*field(*form, 0))["text"], "Léa Martin");
    EXPECT_EQ((*field(*form, 1))["text"], "lea@example.com");
    ASSERT_TRUE(driver->close(FORM)) << problem();
    run_result closed = running->finish(60);
    EXPECT_EQ(closed.exit_code, 0) << closed.out << untraced(closed.err);
    EXPECT_EQ(read_text(c->install_dir() / "config.json"), before);
    EXPECT_TRUE(heartbeat_names(server).empty());

    // Both fields emptied: the identity stays, written anew, and the box says so.
    running = c->start(exe, {"--edit-identity"});
    ASSERT_TRUE(driver->wait(FORM)) << problem();
    ASSERT_TRUE(driver->set(FORM, 0, "")) << problem();
    ASSERT_TRUE(driver->set(FORM, 1, "")) << problem();
    ASSERT_TRUE(driver->press(FORM, "Valider et installer")) << problem();
    ASSERT_TRUE(driver->wait("Tavelin")) << problem();
    EXPECT_EQ(driver->box_text("Tavelin"),
              shown("Vos informations ont été mises à jour :\n\nLéa Martin\nlea@example.com\n\nElles seront utilisées "
                    "dès le prochain rapport."));
    ASSERT_TRUE(driver->press("Tavelin", "#1")) << problem();
    run_result kept = running->finish(60);
    EXPECT_EQ(kept.exit_code, 0) << kept.out << untraced(kept.err);
    EXPECT_EQ(read_text(c->install_dir() / "config.json"), before);

    // A new name, the address kept.
    running = c->start(exe, {"--edit-identity"});
    ASSERT_TRUE(driver->wait(FORM)) << problem();
    ASSERT_TRUE(driver->set(FORM, 0, "Léa Martin-Noël")) << problem();
    ASSERT_TRUE(driver->set(FORM, 1, " ")) << problem();
    ASSERT_TRUE(driver->press(FORM, "Valider et installer")) << problem();
    ASSERT_TRUE(driver->wait("Tavelin")) << problem();
    EXPECT_EQ(driver->box_text("Tavelin"),
              shown("Vos informations ont été mises à jour :\n\nLéa Martin-Noël\nlea@example.com\n\nElles seront "
                    "utilisées dès le prochain rapport."));
    EXPECT_TRUE(driver->shot("01-informations-mises-a-jour")) << problem();
    ASSERT_TRUE(driver->press("Tavelin", "#1")) << problem();
    run_result changed = running->finish(60);
    EXPECT_EQ(changed.exit_code, 0) << changed.out << untraced(changed.err);
    EXPECT_EQ(read_text(c->install_dir() / "config.json"), identity_text("Léa Martin-Noël", "lea@example.com"));
    EXPECT_EQ(heartbeat_names(server), (std::vector<std::string>{"Léa Martin", "Léa Martin-Noël"}));
}

// Over an installed 2.27.0, the interactive installer asks first; No leaves
// the task, the uninstall entry and the running tray as they were.
TEST_F(OnADisplay, DecliningTheReplacementChangesNothing) {
    install_quietly();
    ASSERT_EQ(c->run(common::u8path("reg"), {"add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "2.27.0", "/f"})
                  .exit_code,
              0);
    const std::string identity = identity_text("Léa Martin", "lea@example.com");
    write_text(c->install_dir() / "config.json", identity);
    // A tray stands in: a program of the tray's image name that waits.
    const fs::path tray = c->drive_c() / "tray" / "Tavelin.exe";
    fs::create_directories(tray.parent_path());
    fs::copy_file(windows_bin() / "tavelin_window_driver.exe", tray);
    auto tray_run = c->start(tray, {"wait", "aucune fenêtre", "600"});
    const auto entry = c->reg_query(UNINSTALL_KEY);
    ASSERT_TRUE(entry.has_value());

    running = c->start(c->home() / "Downloads" / "TavelinSetup.exe", {});
    ASSERT_TRUE(driver->wait(FORM)) << problem();
    auto form = driver->read(FORM);
    ASSERT_TRUE(form.has_value()) << problem();
    EXPECT_EQ((*field(*form, 0))["text"], "Léa Martin");
    EXPECT_EQ((*field(*form, 1))["text"], "lea@example.com");
    ASSERT_TRUE(driver->press(FORM, "Valider et installer")) << problem();

    ASSERT_TRUE(driver->wait("Tavelin")) << problem();
    EXPECT_EQ(driver->box_text("Tavelin"),
              shown("Une version (2.27.0) du logiciel est déjà installée sur ce poste.\n\nLa remplacer par la version " +
                    std::string(::tavelin::build::app_version) +
                    " ?\n\nL'ancienne sera retirée proprement — même emplacement, aucune double installation."));
    EXPECT_TRUE(driver->shot("01-question-remplacement")) << problem();
    ASSERT_TRUE(driver->press("Tavelin", "#7")) << problem();

    run_result r = running->finish(60);
    EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    EXPECT_TRUE(c->calls().empty()) << "schtasks appelé";
    EXPECT_EQ(c->reg_query(UNINSTALL_KEY), entry);
    EXPECT_TRUE(tray_run->running()) << "la barre des tâches a été arrêtée";
    EXPECT_EQ(read_text(c->install_dir() / "config.json"), identity);
    EXPECT_TRUE(heartbeat_names(server).empty());
}

// At 150 % (144 dots per inch) the form is one and a half times as large,
// and every text still fits.
TEST_F(OnADisplay, TheFormScalesAt150Percent) {
    ASSERT_EQ(c->run(common::u8path("reg"), {"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                                              "REG_DWORD", "/d", "144", "/f"})
                  .exit_code,
              0);
    // Wine reads the density when its server starts.
    c->restart_server();
    running = c->start(windows_bin() / "Tavelin.exe", {"--edit-identity"});
    ASSERT_TRUE(driver->wait(FORM)) << problem();
    auto form = driver->read(FORM);
    ASSERT_TRUE(form.has_value()) << problem();
    EXPECT_EQ((*form)["dpi"], 144);
    EXPECT_EQ((*form)["client"][2], 660);
    EXPECT_GE((*form)["client"][3], 375);
    expect_laid_out(*form);
    EXPECT_TRUE(driver->shot("01-formulaire-150", FORM)) << problem();
    ASSERT_TRUE(driver->close(FORM)) << problem();
    EXPECT_EQ(running->finish(60).exit_code, 0);
}

// The program's icon in the identity form's title bar and task switcher, and
// as the notification icon, at the sizes Windows shows them at 100 % and at
// 150 %. Wine gives a window's icons to no other process: the probe reads
// them inside the process that shows them, through the program's own code and
// manifest. Wine draws the title bars itself here (not left to a window
// manager), so the screenshots show the icon as a person sees it.
TEST_F(OnADisplay, TheProgramsIconAtEachDensity) {
    ASSERT_EQ(c->run(common::u8path("reg"), {"add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"})
                  .exit_code,
              0);
    struct density {
        int dpi, small, big;
    };
    for (density d : {density{96, 16, 32}, density{144, 24, 48}}) {
        SCOPED_TRACE(d.dpi);
        ASSERT_EQ(c->run(common::u8path("reg"), {"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                                                  "REG_DWORD", "/d", std::to_string(d.dpi), "/f"})
                      .exit_code,
                  0);
        c->restart_server();
        run_result probe = c->run(windows_bin() / "tavelin_icon_probe.exe", {});
        ASSERT_EQ(probe.exit_code, 0) << probe.out << untraced(probe.err);
        auto icons = common::parse_json(probe.out, false);
        ASSERT_TRUE(icons.has_value()) << probe.out;
        EXPECT_EQ((*icons)["form"]["small"], d.small) << probe.out;
        EXPECT_EQ((*icons)["form"]["big"], d.big) << probe.out;
        EXPECT_EQ((*icons)["tray"]["asked"], d.small) << probe.out;
        EXPECT_EQ((*icons)["tray"]["small"], d.small) << probe.out;

        running = c->start(windows_bin() / "Tavelin.exe", {"--edit-identity"});
        ASSERT_TRUE(driver->wait(FORM)) << problem();
        EXPECT_TRUE(driver->shot("formulaire-" + std::to_string(d.dpi), FORM)) << problem();
        ASSERT_TRUE(driver->close(FORM)) << problem();
        EXPECT_EQ(running->finish(60).exit_code, 0);
    }
}

}  // namespace
}  // namespace tavelin::e2e
