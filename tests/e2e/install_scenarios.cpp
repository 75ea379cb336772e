// Installing, re-timing and uninstalling end to end, under Wine, as a new
// user meets it: each scenario in a Wine prefix of its own, with schtasks.exe
// replaced by a program that records its calls (Wine's own stores a task
// without its trigger or command, and answers /Query for any name), the
// release package unpacked in the user's Downloads, and the local backend.
// Registry values are read back with Wine's reg.exe, types included.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include <build_settings.h>

#include "common/base64.h"
#include "common/convert.h"
#include "common/text.h"
#include "common/text_case.h"
#include "config/config.h"
#include "display_case.h"
#include "harness.h"
#include "platform/digest.h"
#include "platform/env.h"
#include "platform/http.h"
#include "platform/local_time.h"
#include "test_support.h"
#include "wine_prefix.h"
#include "zip_writer.h"

namespace tavelin::e2e {
namespace {

using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::write_text;

std::string identity_text(const std::string& name, const std::string& email) {
    return "{\r\n  \"collaborator\": \"" + name + "\",\r\n  \"collaborator_email\": \"" + email + "\"\r\n}";
}

// The definition the scheduled task must be given, in UTF-16 LE with its mark.
std::string expected_task_file(const std::string& exe) {
    std::string amp;
    for (char c : exe) amp += c == '&' ? std::string("&amp;") : std::string(1, c);
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
        "  <RegistrationInfo>\r\n    <Description>Tavelin</Description>\r\n  </RegistrationInfo>\r\n"
        "  <Triggers>\r\n    <CalendarTrigger>\r\n"
        "      <StartBoundary>" + common::format_day(machine_today()) + "T12:00:00</StartBoundary>\r\n"
        "      <Enabled>true</Enabled>\r\n"
        "      <ScheduleByDay>\r\n        <DaysInterval>1</DaysInterval>\r\n      </ScheduleByDay>\r\n"
        "    </CalendarTrigger>\r\n  </Triggers>\r\n"
        "  <Principals>\r\n    <Principal id=\"Author\">\r\n      <LogonType>InteractiveToken</LogonType>\r\n"
        "      <RunLevel>LeastPrivilege</RunLevel>\r\n    </Principal>\r\n  </Principals>\r\n"
        "  <Settings>\r\n    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
        "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
        "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
        "    <ExecutionTimeLimit>PT10M</ExecutionTimeLimit>\r\n    <Enabled>true</Enabled>\r\n  </Settings>\r\n"
        "  <Actions Context=\"Author\">\r\n    <Exec>\r\n"
        "      <Command>" + amp + "</Command>\r\n      <Arguments>--run</Arguments>\r\n    </Exec>\r\n"
        "  </Actions>\r\n</Task>\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : common::to_utf16(text)) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::vector<std::string> args_of(const json& call) {
    std::vector<std::string> out;
    for (const auto& a : call["args"]) out.push_back(a.get<std::string>());
    return out;
}

std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(common::path_text(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

using common::contains;
const std::string UPDATE_BOX = std::string("Tavelin — mise à jour: Tavelin a été mis à jour en version ") +
                               ::tavelin::build::app_version +
                               " ✓\n\nVos informations et réglages ont été conservés. Le rapport quotidien continue "
                               "comme avant.";

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        program prog = program_of(build::windows);
        if (!prog.problem.empty()) GTEST_SKIP() << prog.problem;
        if (!fs::exists(windows_bin() / "tavelin_tool_recorder.exe"))
            GTEST_SKIP() << "tavelin_tool_recorder.exe introuvable (construire : scripts/build.sh windows)";
        std::string problem;
        c = std::make_unique<wine_case>(problem);
        ASSERT_TRUE(problem.empty()) << problem;
        server.post("/_admin/reset", {{"data", true}});
    }
    // A silent installation from the package, every box kept quiet.
    void install_quietly() {
        run_result r = c->run(c->unpack_package(), {"--install-silent"}, {{"TV_NO_UI", "1"}});
        ASSERT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
        c->forget_calls();
    }

    backend server;  // the one main started; only read and reset here
    std::unique_ptr<wine_case> c;
};

// A new user's first installation, by an update's installer from the unpacked
// package, with the identity and queued days of an earlier version's folder.
TEST_F(Install, SilentInstallationOnANewProfile) {
    const std::string queued = common::format_day(common::add_days(machine_today(), -2));
    write_text(c->legacy_dir() / "config.json", "\xEF\xBB\xBF" + identity_text("Léa Martin", "lea@example.com"));
    write_text(c->legacy_dir() / "retry_queue.json", "{\"days\": [\"" + queued + "\"]}");
    write_text(c->legacy_dir() / "Tavelin.exe", "MZ ancien");
    // An entry of the Start menu that names the earlier folder.
    write_text(c->programs_lnk(), "lnk");
    const fs::path setup = c->unpack_package();

    run_result r = c->run(setup, {"--install-silent"});
    ASSERT_EQ(r.exit_code, 0) << r.out << untraced(r.err);

    // The program and its folders, nothing else of Downloads (the heartbeat
    // after the installation is in the record of what was sent).
    const fs::path idir = c->install_dir();
    EXPECT_EQ(entries_of(idir), (std::vector<std::string>{"Tavelin.exe", "assets", "config.json", "envois", "logs",
                                                          "retry_queue.json"}));
    EXPECT_EQ(read_text(idir / "Tavelin.exe"), read_text(windows_bin() / "Tavelin.exe"));
    EXPECT_EQ(read_text(idir / "assets" / "logo.png"), "\x89PNG logo");
    EXPECT_EQ(read_text(idir / "config.json"), identity_text("Léa Martin", "lea@example.com"));

    // The task: registered from the definition, byte for byte, with the installed path.
    const std::string exe = c->win(idir / "Tavelin.exe");
    std::vector<json> calls = c->calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string> create = {"/Create", "/TN",  "TavelinQuotidien",
                                             "/XML",    c->win(idir / "task.xml"), "/F"};
    EXPECT_EQ(args_of(calls[0]), create);
    EXPECT_EQ(read_text(c->system32() / calls[0].value("xml", "")), expected_task_file(exe));

    // The uninstall entry, every value with its type.
    auto values = c->reg_query(UNINSTALL_KEY);
    ASSERT_TRUE(values.has_value());
    const std::string command = "\"" + exe + "\" --uninstall";
    const std::string today = common::replace_all(common::format_day(machine_today()), "-", "");
    std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"DisplayName", {"REG_SZ", "Tavelin"}},
        {"DisplayVersion", {"REG_SZ", ::tavelin::build::app_version}},
        {"Publisher", {"REG_SZ", "Ostrane"}},
        {"DisplayIcon", {"REG_SZ", exe}},
        {"InstallLocation", {"REG_SZ", c->win(idir)}},
        {"UninstallString", {"REG_SZ", command}},
        {"QuietUninstallString", {"REG_SZ", command + " --quiet"}},
        {"InstallDate", {"REG_SZ", today}},
        {"NoModify", {"REG_DWORD", "0x1"}},
        {"NoRepair", {"REG_DWORD", "0x1"}},
    };
    char size[32];
    std::snprintf(size, sizeof size, "0x%jx", static_cast<std::uintmax_t>(fs::file_size(idir / "Tavelin.exe") / 1024));
    expected["EstimatedSize"] = {"REG_DWORD", size};
    EXPECT_EQ(*values, expected);

    // The Startup shortcut and the Start menu's entry, to the installed
    // program with --tray and its first icon.
    for (const fs::path& file : {c->startup_lnk(), c->programs_lnk()}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(fs::exists(file));
        run_result lnk = c->run(windows_bin() / "tavelin_test_child.exe", {"shortcut", c->win(file)});
        auto link = common::parse_json(lnk.out, false);
        ASSERT_TRUE(link.has_value()) << lnk.out << untraced(lnk.err);
        EXPECT_EQ((*link)["target"], exe);
        EXPECT_EQ((*link)["arguments"], "--tray");
        EXPECT_EQ((*link)["icon"], exe);
        EXPECT_EQ((*link)["icon_index"], 0);
        EXPECT_EQ((*link)["description"], "Tavelin");
    }

    // The tray start, detached.
    std::vector<std::string> starts;
    std::size_t at = 0;
    while ((at = r.err.find("CreateProcessInternalW app", at)) != std::string::npos) {
        std::size_t end = r.err.find('\n', at);
        starts.push_back(r.err.substr(at, end - at));
        at = end;
    }
    std::string wexe = common::replace_all(exe, "\\", "\\\\");
    EXPECT_EQ(std::count_if(starts.begin(), starts.end(),
                            [&](const std::string& l) { return contains(l, wexe + "\\\" --tray\""); }),
              1);

    // The earlier version's folder gone, its queued day carried over.
    EXPECT_FALSE(fs::exists(c->legacy_dir()));
    EXPECT_EQ(read_text(idir / "retry_queue.json"), "{\"days\": [\"" + queued + "\"]}");

    EXPECT_EQ(heartbeat_names(server), std::vector<std::string>{"Léa Martin"});
    EXPECT_TRUE(contains(r.out, UPDATE_BOX)) << r.out;
}

// An update over an installed version: no question, the identity kept (here
// with a byte-order mark), the task replaced in one call (never deleted
// first), the Startup shortcut left as it was, and no box under TV_NO_UI=1.
TEST_F(Install, SilentInstallationOverAnInstalledVersion) {
    install_quietly();
    write_text(c->install_dir() / "config.json", "\xEF\xBB\xBF" + identity_text("Jean Dupont", ""));
    const auto shortcut_time = fs::last_write_time(c->startup_lnk());
    server.post("/_admin/reset", {{"data", true}});

    run_result r = c->run(c->home() / "Downloads" / "TavelinSetup.exe", {"--install-silent"}, {{"TV_NO_UI", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    EXPECT_EQ(read_text(c->install_dir() / "config.json"), identity_text("Jean Dupont", ""));
    std::vector<json> calls = c->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(args_of(calls[0]).at(0), "/Create");
    EXPECT_EQ(args_of(calls[0]).back(), "/F");
    EXPECT_EQ(fs::last_write_time(c->startup_lnk()), shortcut_time);
    EXPECT_FALSE(contains(r.out, "Tavelin — mise à jour")) << r.out;
    EXPECT_EQ(heartbeat_names(server), std::vector<std::string>{"Jean Dupont"});
    EXPECT_TRUE(c->reg_query(UNINSTALL_KEY).has_value());
}

// schtasks refuses the definition and says why on its standard output only.
TEST_F(Install, RefusedTaskShowsTheToolsOwnMessage) {
    c->answer({{"/Create", {{"status", 1}, {"out", "ERREUR : accès refusé.\r\n"}}}});
    run_result r = c->run(c->unpack_package(), {"--install-silent"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.out, "Installation: La tâche planifiée n'a pas pu être créée :\nERREUR : accès refusé.\r\n"))
        << r.out;
    EXPECT_FALSE(fs::exists(c->install_dir() / "task.xml"));
    EXPECT_FALSE(c->reg_query(UNINSTALL_KEY).has_value());
    EXPECT_FALSE(contains(r.out, "Tavelin — mise à jour"));
}

// A copy that fails every pass (here a folder stands where the program's copy
// must go): the box names the failure and tells how to get out of it.
TEST_F(Install, CopyFailingEveryPassSaysWhatToDo) {
    const fs::path setup = c->unpack_package();
    fs::create_directories(c->install_dir() / "TavelinSetup.exe");
    run_result r = c->run(setup, {"--install-silent"});
    EXPECT_EQ(r.exit_code, 1);
    // The file that could not be written, not the download.
    EXPECT_TRUE(contains(r.out, "Installation: Impossible de copier l'application :\n" +
                                    c->win(c->install_dir() / "TavelinSetup.exe") + " : "))
        << r.out;
    EXPECT_TRUE(contains(r.out, "\n\nSi l'icône « Tavelin » est ouverte dans la barre des tâches, faites un clic droit "
                                "dessus → Quitter, puis relancez.\n"))
        << r.out;
    // Neither task nor entry: the copy comes first.
    EXPECT_TRUE(c->calls().empty());
    EXPECT_FALSE(c->reg_query(UNINSTALL_KEY).has_value());
    EXPECT_TRUE(fs::exists(c->install_dir() / "config.json"));
}

// An update whose step fails (each test makes one fail for real) ends with 1
// and its reason on the error output, and leaves the earlier version as it
// was: its task never deleted, its entry still naming it, its program runnable.
class FailedUpdate : public Install {
protected:
    void SetUp() override {
        Install::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        install_quietly();
        ASSERT_EQ(c->run(common::u8path("reg"), {"add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "2.27.0", "/f"})
                      .exit_code,
                  0);
    }
    void expect_earlier_version_kept(const std::string& reason) {
        run_result r = c->run(c->home() / "Downloads" / "TavelinSetup.exe", {"--install-silent", "--quiet"},
                              {{"TV_NO_UI", "1"}});
        EXPECT_EQ(r.exit_code, 1) << r.out << untraced(r.err);
        EXPECT_TRUE(contains(r.err, "Installation: " + reason)) << untraced(r.err);
        EXPECT_EQ(r.out, "");
        for (const json& call : c->calls()) EXPECT_NE(args_of(call).at(0), "/Delete");
        auto entry = c->reg_query(UNINSTALL_KEY);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->at("DisplayVersion").second, "2.27.0");
        run_result help = c->run(c->install_dir() / "Tavelin.exe", {"--help"});
        EXPECT_EQ(help.exit_code, 0) << untraced(help.err);
        EXPECT_TRUE(contains(help.out, "usage : Tavelin.exe")) << help.out;
    }
};

// The identity file cannot be replaced (a folder stands at its name).
TEST_F(FailedUpdate, AnIdentityFileThatCannotBeWritten) {
    fs::remove(c->install_dir() / "config.json");
    fs::create_directories(c->install_dir() / "config.json");
    expect_earlier_version_kept("Impossible d'enregistrer vos informations :\n" +
                                c->win(c->install_dir() / "config.json") + " : écriture impossible (");
    EXPECT_TRUE(c->calls().empty());
}

// The copy fails every pass (a folder stands where the installer's copy goes).
TEST_F(FailedUpdate, ACopyThatFailsEveryPass) {
    fs::create_directories(c->install_dir() / "TavelinSetup.exe");
    expect_earlier_version_kept("Impossible de copier l'application :\n");
    EXPECT_TRUE(c->calls().empty());
}

// schtasks refuses the new definition.
TEST_F(FailedUpdate, ATaskThatCannotBeCreated) {
    c->answer({{"/Create", {{"status", 1}, {"out", "ERREUR : accès refusé.\r\n"}}}});
    expect_earlier_version_kept("La tâche planifiée n'a pas pu être créée :\nERREUR : accès refusé.");
    ASSERT_EQ(c->calls().size(), 1u);
}

// The installer without argument, where no form and no box can be shown: the
// defaults are installed, the replacement question counts as Yes, and the
// closing box names the collaborator and, only when there is one, the address.
TEST_F(Install, InteractiveInstallerWithoutADesktopTakesTheDefaults) {
    const fs::path setup = c->unpack_package();
    run_result first = c->run(setup, {});
    ASSERT_EQ(first.exit_code, 0) << first.out << untraced(first.err);
    // Wine names the account after the host's user.
    const std::string name = common::title_case(common::path_text(c->home().filename()));
    const std::string closing =
        "Tavelin — installé: Installation terminée ✓\n\nCollaborateur : " + name +
        "\nLe rapport d'activité sera généré chaque jour à 12:00 (pour la journée précédente, complète) et envoyé à "
        "manager@example.com.\n\nLe rapport est généré";
    EXPECT_TRUE(contains(first.out, closing)) << first.out;
    EXPECT_EQ(read_text(c->install_dir() / "config.json"), identity_text(name, ""));

    write_text(c->install_dir() / "config.json", identity_text("Léa Martin", "lea@example.com"));
    run_result again = c->run(setup, {});
    ASSERT_EQ(again.exit_code, 0) << again.out << untraced(again.err);
    EXPECT_TRUE(contains(again.out, "Collaborateur : Léa Martin\n")) << again.out;
    EXPECT_TRUE(contains(again.out, "envoyé à manager@example.com et à lea@example.com.\n")) << again.out;
    ASSERT_EQ(c->calls().size(), 2u);
    EXPECT_EQ(args_of(c->calls().at(1))[0], "/Create");
}

// The daily run first re-aligns the task's start time, before the job opens
// its log.
TEST_F(Install, DailyRunReTimesTheTaskFirst) {
    install_quietly();
    fs::create_directories(c->home() / "AppData" / "Roaming" / "Claude" / "local-agent-mode-sessions");
    const fs::path logs = c->install_dir() / "logs";
    ASSERT_TRUE(entries_of(logs).empty());

    run_result r = c->run(c->install_dir() / "Tavelin.exe", {"--run"}, {{"TAVELIN_RECORDER_WATCH", c->win(logs)}});
    EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    std::vector<json> calls = c->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(args_of(calls[0]), (std::vector<std::string>{"/Change", "/TN", "TavelinQuotidien", "/ST", "12:00"}));
    EXPECT_EQ(calls[0]["watched"], json::array()) << "le journal du jour existait déjà";
    EXPECT_EQ(entries_of(logs).size(), 1u);
}

// Uninstalling removes every registration, then the folder a few seconds
// after the box, and leaves the work folders alone.
TEST_F(Install, UninstallRemovesEverything) {
    install_quietly();
    ASSERT_TRUE(fs::exists(c->programs_lnk()));
    ASSERT_EQ(c->run(common::u8path("reg"), {"add", RUN_KEY, "/v", "Tavelin", "/d", "ancien", "/f"}).exit_code, 0);
    write_text(c->desktop_lnk(), "lnk");
    const fs::path work = c->home() / "Documents" / "Ostrane" / "ClientA" / "note.txt";
    write_text(work, "à garder");

    run_result r = c->run(c->install_dir() / "Tavelin.exe", {"--uninstall"});
    EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    std::vector<json> calls = c->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(args_of(calls[0]), (std::vector<std::string>{"/Delete", "/TN", "TavelinQuotidien", "/F"}));
    EXPECT_FALSE(c->reg_query(UNINSTALL_KEY).has_value());
    auto run_values = c->reg_query(RUN_KEY);
    EXPECT_TRUE(!run_values || !run_values->count("Tavelin"));
    EXPECT_FALSE(fs::exists(c->startup_lnk()));
    EXPECT_FALSE(fs::exists(c->programs_lnk()));
    EXPECT_FALSE(fs::exists(c->desktop_lnk()));
    EXPECT_TRUE(contains(r.out, "Tavelin — désinstallé: Le logiciel Tavelin a été désinstallé.")) << r.out;

    EXPECT_TRUE(wait_until([&] { return !fs::exists(c->install_dir()); }, 20));
    EXPECT_EQ(read_text(work), "à garder");
}

// Account names may hold "%" (here "100%" and "50%OS%off", OS being set in
// every session): the folder is removed all the same, a few seconds after
// the box that promised it.
TEST_F(Install, UninstallRemovesAFolderWhosePathHoldsPercentSigns) {
    for (const std::string account : {"100%", "50%OS%off"}) {
        SCOPED_TRACE(account);
        const fs::path local = c->home() / "AppData" / common::u8path(account);
        const fs::path idir = local / "Programs" / "Tavelin";
        fs::create_directories(idir / "logs");
        fs::copy_file(windows_bin() / "Tavelin.exe", idir / "Tavelin.exe");
        write_text(idir / "config.json", identity_text("Léa Martin", "lea@example.com"));
        write_text(idir / "logs" / "run_2026-12-15.log", "journal");
        // The variable is set by cmd, which would expand the name on its own
        // line: a batch file writes "%" as "%%".
        auto batch = [](std::string text) { return common::replace_all(text, "%", "%%"); };
        write_text(c->drive_c() / "desinstaller.cmd",
                   "@set \"LOCALAPPDATA=" + batch(c->win(local)) + "\"\r\n@\"" + batch(c->win(idir / "Tavelin.exe")) +
                       "\" --uninstall\r\n");

        const auto start = std::chrono::steady_clock::now();
        run_result r = c->run(common::u8path("cmd"), {"/c", "C:\\desinstaller.cmd"});
        EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
        EXPECT_TRUE(contains(r.out, "les fichiers du programme vont être nettoyés.")) << r.out;
        EXPECT_TRUE(wait_until([&] { return !fs::exists(idir); }, 20));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_LT(took, 15s);
        std::printf("désinstallation (%s) : dossier retiré en %.1f s\n", account.c_str(), took.count() / 1000.0);
        EXPECT_TRUE(fs::is_directory(local));  // the folder above stays
    }
}

// Deployed by IT, on a display watched for windows from the first run to the
// last: a bad address is refused before anything is installed (2); a copy
// that fails says why on the standard error (1); the installation with the
// identity given on the command line (0); the uninstall entry's quiet
// command removes everything (0). No box shows: the only window is Wine's
// stand-in for the notification area, which the tray's icon brings. Then,
// on the PC where Tavelin no longer is, the same installation without
// --quiet: its box says "installé".
class QuietInstall : public OnADisplay {
protected:
    // The watchers of the tray the installer starts stay quiet; the name's
    // accent reaches Wine as UTF-8.
    run_result run(const fs::path& program, const std::vector<std::string>& args) {
        return c->start(program, args, {{"TV_TEST_TRAY_WAITS", "600,600,600,600"}, {"LANG", "C.UTF-8"}})->finish(120);
    }
};

TEST_F(QuietInstall, NoBoxAtAllAndExitCodesAnAdminCanRead) {
    const fs::path stop = c->drive_c() / "fin-observation";
    auto watcher = driver->watch(stop);
    ASSERT_TRUE(watcher) << problem();
    const auto watching = std::chrono::steady_clock::now();
    const fs::path setup = c->unpack_package(), idir = c->install_dir();
    const std::vector<std::string> deploy = {"--install-silent", "--quiet", "--collaborator", "Zoé Dupont",
                                             "--email",          "zoe@example.test"};
    auto with_email = [&](const std::string& email) {
        auto args = deploy;
        args.back() = email;
        return args;
    };

    run_result bad = run(setup, with_email("zoe@@example.test"));
    EXPECT_EQ(bad.exit_code, 2) << bad.out << untraced(bad.err);
    EXPECT_TRUE(contains(untraced(bad.err), "--email : adresse invalide : « zoe@@example.test »")) << untraced(bad.err);
    EXPECT_FALSE(fs::exists(idir));
    EXPECT_TRUE(c->calls().empty());
    EXPECT_FALSE(c->reg_query(UNINSTALL_KEY).has_value());

    fs::create_directories(idir / "TavelinSetup.exe");
    run_result failed = run(setup, deploy);
    EXPECT_EQ(failed.exit_code, 1) << failed.out << untraced(failed.err);
    EXPECT_TRUE(contains(untraced(failed.err), "Installation: Impossible de copier l'application :\n")) << untraced(failed.err);
    EXPECT_FALSE(contains(failed.out, "Impossible de copier")) << failed.out;
    EXPECT_FALSE(c->reg_query(UNINSTALL_KEY).has_value());
    fs::remove_all(idir);

    run_result r = run(setup, deploy);
    ASSERT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    EXPECT_EQ(read_text(idir / "config.json"), identity_text("Zoé Dupont", "zoe@example.test"));
    ASSERT_EQ(c->calls().size(), 1u);
    EXPECT_EQ(args_of(c->calls()[0])[0], "/Create");
    EXPECT_EQ(heartbeat_names(server), std::vector<std::string>{"Zoé Dupont"});
    // The closing text of a first installation, where the person would not see it.
    EXPECT_TRUE(contains(untraced(r.err), "Tavelin — installé: Installation terminée ✓\n\nCollaborateur : Zoé Dupont\n"))
        << untraced(r.err);
    EXPECT_TRUE(contains(untraced(r.err), " et à zoe@example.test.")) << untraced(r.err);
    auto values = c->reg_query(UNINSTALL_KEY);
    ASSERT_TRUE(values.has_value());
    const std::string quiet = (*values)["QuietUninstallString"].second;
    EXPECT_EQ(quiet, "\"" + c->win(idir / "Tavelin.exe") + "\" --uninstall --quiet");
    // The tray's icon: the watcher must see that window, or it proves nothing.
    ASSERT_TRUE(driver->wait("Wine System Tray", 30)) << problem();

    // As a deployment tool runs it: the registry value as the command line.
    auto tool = c->start(windows_bin() / "tavelin_test_child.exe", {"cmdline", quiet});
    run_result u = tool->finish(60);
    EXPECT_EQ(u.exit_code, 0) << u.out << untraced(u.err);
    EXPECT_TRUE(contains(untraced(u.err), "Tavelin — désinstallé: Le logiciel Tavelin a été désinstallé.")) << untraced(u.err);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(idir); }, 20));
    EXPECT_FALSE(c->reg_query(UNINSTALL_KEY).has_value());
    EXPECT_FALSE(fs::exists(c->startup_lnk()));
    EXPECT_FALSE(fs::exists(c->programs_lnk()));
    EXPECT_EQ(args_of(c->calls().back()), (std::vector<std::string>{"/Delete", "/TN", "TavelinQuotidien", "/F"}));


    // Without --quiet, on a PC where Tavelin no longer is: the box a person
    // sees, which the watcher must catch too.
    const auto shown_from = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - watching);
    auto again = c->start(setup, {"--install-silent"}, {{"TV_TEST_TRAY_WAITS", "600,600,600,600"}});
    const std::string installed = "Tavelin — installé";
    ASSERT_TRUE(driver->wait(installed, 60)) << problem();
    EXPECT_TRUE(common::starts_with(driver->box_text(installed).value_or(""), "Installation terminée ✓\n\nCollaborateur : "));
    EXPECT_TRUE(driver->shot("01-installe")) << problem();
    ASSERT_TRUE(driver->press(installed, "#1")) << problem();
    EXPECT_EQ(again->finish(60).exit_code, 0);

    // What the display showed from the first run to the last: the tray's
    // icon, and the one box of the run without --quiet.
    std::vector<json> boxes;
    bool tray = false;
    const std::vector<json> windows = driver->seen(*watcher, stop);
    std::printf("fenêtres vues pendant le scénario : %s\n", json(windows).dump().c_str());
    for (const json& w : windows) {
        if (w.value("title", "") == "Wine System Tray")
            tray = true;
        else
            boxes.push_back(w);
    }
    ASSERT_TRUE(problem().empty()) << problem();
    EXPECT_TRUE(tray);
    ASSERT_EQ(boxes.size(), 1u) << "fenêtres apparues : " << json(boxes).dump();
    EXPECT_EQ(boxes[0].value("title", ""), installed);
    EXPECT_GE(boxes[0].value("ms", 0), shown_from.count()) << json(boxes).dump();
}

// The program of a newer release: this build's, its version text raised.
// A real unattended update: the installed program's daily run downloads the
// newer release from the local backend, hands over to its installer and
// ends; the installer replaces the running program; the next run confirms
// the version once the attempt is five minutes old.
TEST_F(Install, UnattendedUpdateReplacesTheInstalledProgram) {
    install_quietly();
    const std::string identity = read_text(c->install_dir() / "config.json");
    const std::string next = "9.99.9";
    std::string problem;
    publish_release(next, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    const std::string program = newer_program(read_text(windows_bin() / "Tavelin.exe"), config::APP_VERSION, next);

    const fs::path exe = c->install_dir() / "Tavelin.exe";
    const fs::path log = c->install_dir() / "logs" / ("run_" + common::format_day(machine_today()) + ".log");
    run_result r = c->run(exe, {"--run"});
    EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    const std::string first = read_text(log);
    EXPECT_TRUE(contains(first, "=== MAJ auto lancée — fin du run pour libérer les fichiers ===")) << first;

    // The installer runs detached: wait for it and what it started to end.
    c->wait_idle();
    EXPECT_EQ(read_text(exe), program) << "le programme installé n'a pas été remplacé";
    EXPECT_EQ(read_text(c->install_dir() / "assets" / "logo.png"), "png 2");
    std::vector<json> calls = c->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(args_of(calls.back()).at(0), "/Create");
    EXPECT_EQ(read_text(c->install_dir() / "config.json"), identity);

    // Six minutes later (the record says so), the new version judges the attempt.
    json attempt = common::parse_json(read_text(c->install_dir() / "update_attempt.json"), false).value_or(json());
    ASSERT_EQ(attempt.value("version", ""), next) << attempt.dump();
    common::date_time at = platform::now_local();
    at.wall_us -= std::int64_t(6) * 60 * 1'000'000;
    attempt["at"] = common::format_iso_local(at);
    write_text(c->install_dir() / "update_attempt.json", attempt.dump());
    r = c->run(exe, {"--run"});
    EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
    const std::string second = read_text(log).substr(first.size());
    const std::string confirmed = "  [maj] mise à jour vers " + next + " confirmée (version en cours : " + next + ").";
    EXPECT_TRUE(contains(second, confirmed)) << second;
    EXPECT_TRUE(contains(second, "=== FIN ===")) << second;
    EXPECT_FALSE(contains(second, "MAJ auto lancée")) << second;
    json judged = common::parse_json(read_text(c->install_dir() / "update_attempt.json"), false).value_or(json());
    EXPECT_EQ(judged["resultat"], "aboutie");
    std::vector<json> beats = server.payloads("register-install");
    ASSERT_FALSE(beats.empty());
    EXPECT_EQ(beats.back().value("app_version", ""), next);
}

// The manifest's signature, as the release script makes it: Base64 of the
// DER ECDSA signature by a key of the fixtures over the signed text.
std::size_t package_requests(const backend& server) { return server.get("/_admin/requests?endpoint=updates").size(); }

// A program built with two keys of the team: a version published without a
// signature, signed with another key, or whose signed version or digest is
// not the manifest's, is refused before anything is downloaded or recorded;
// a release made by the release script and signed with either key is
// downloaded and installed by the daily run.
TEST_F(Install, OnlyVersionsTheTeamSignedAreInstalled) {
    if (!fs::exists(keyed_program())) {
        if (platform::get_env("CI")) FAIL() << keyed_program() << " introuvable";
        GTEST_SKIP() << keyed_program() << " introuvable (construire : cmake --preset windows-keys)";
    }
    install_quietly();
    const fs::path exe = c->install_dir() / "Tavelin.exe";
    const fs::path log = c->install_dir() / "logs" / ("run_" + common::format_day(machine_today()) + ".log");
    const std::string keyed = read_text(keyed_program());
    // The keyed program, as an older version: this build's version is newer.
    const std::string older = newer_program(keyed, config::APP_VERSION, "0.00.1");
    ASSERT_FALSE(older.empty());
    write_text(exe, older);

    const std::string next = "9.99.9";
    const std::string package = testing_support::make_zip({{.name = "TavelinSetup.exe", .data = "MZ"}});
    platform::digest d(platform::digest_kind::sha256);
    d.update(package.data(), package.size());
    const std::string sha = d.hex();
    ASSERT_EQ(platform::http_post(backend::base_url() + "/_admin/package?name=TavelinSetup-" + next + ".zip",
                                  {{"apikey", ::tavelin::build::supabase_key}}, package, {30, 120})
                  .status,
              200);
    testing_support::temp_dir work;
    struct refused {
        const char* id;
        std::string signature;
    };
    const refused rows[] = {
        {"sans_signature", ""},
        {"autre_cle", signature_by("autre", next, sha, work.path())},
        {"autre_version_signee", signature_by("equipe-1", "9.99.8", sha, work.path())},
        {"autre_empreinte_signee", signature_by("equipe-1", next, std::string(64, '0'), work.path())},
    };
    const std::string refusal = "  [maj] version " + next + " refusée : signature absente ou invalide.";
    std::size_t seen = 0;
    for (const refused& row : rows) {
        SCOPED_TRACE(row.id);
        json manifest = {{"version", next},
                         {"auto", true},
                         {"download", backend::base_url() + "/updates/TavelinSetup-" + next + ".zip"},
                         {"sha256", sha}};
        if (!row.signature.empty()) manifest["signature"] = row.signature;
        server.post("/_admin/manifest", manifest);
        run_result r = c->run(exe, {"--run"});
        EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
        const std::string logged = read_text(log);
        std::size_t times = 0;
        for (std::size_t at = logged.find(refusal); at != std::string::npos; at = logged.find(refusal, at + 1)) ++times;
        EXPECT_EQ(times, ++seen) << logged;
        EXPECT_FALSE(contains(logged, "MAJ auto lancée")) << logged;
        EXPECT_EQ(package_requests(server), 0u);
        EXPECT_FALSE(fs::exists(c->install_dir() / "update_attempt.json"));
    }

    // Released with the script, signed with one key then the other: both install.
    for (const char* key : {"equipe-1", "equipe-2"}) {
        SCOPED_TRACE(key);
        write_text(exe, older);
        fs::remove(c->install_dir() / "update_attempt.json");
        run_result release = run_command(
            {common::path_text(source_dir() / "scripts" / "release.sh"), "--build",
             common::path_text(keyed_program().parent_path().parent_path()), "--out", common::path_text(work.path() / key),
             "--sign-key", common::path_text(source_dir() / "tests" / "fixtures" / "update" / (std::string(key) + ".pem")),
             "--publish", backend::base_url()},
            {}, {}, work.path() / (std::string("release-") + key));
        ASSERT_EQ(release.exit_code, 0) << release.out << release.err;
        EXPECT_TRUE(contains(release.out, std::string("manifeste: signé avec ") + key + ".pem")) << release.out;

        run_result r = c->run(exe, {"--run"});
        EXPECT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
        EXPECT_TRUE(contains(read_text(log), "=== MAJ auto lancée — fin du run pour libérer les fichiers ===")) << read_text(log);
        c->wait_idle();
        EXPECT_EQ(read_text(exe), keyed) << "le programme installé n'a pas été remplacé";
    }
}

}  // namespace
}  // namespace tavelin::e2e
