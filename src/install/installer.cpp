#include "install/installer.h"

#include <system_error>

#include "common/convert.h"
#include "common/text.h"
#include "config/config.h"
#include "install/identity.h"
#include "install/program_copy.h"
#include "install/scheduled_task.h"
#include "install/shell_integration.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "run/run_state.h"
#include "server/submission.h"

namespace tavelin::install {

namespace {

namespace fs = std::filesystem;

// The first identity file among the install directory's and the legacy
// folder's that reads as an object; an empty identity when there is none.
config::identity existing_identity(const fs::path& idir) {
    for (const auto& dir : {idir, config::_old_install_dir()})
        if (auto found = config::read_identity_file(dir / "config.json")) return *found;
    return {};
}

std::string first_not_empty(std::initializer_list<std::string> texts) {
    for (const auto& t : texts)
        if (!t.empty()) return t;
    return "";
}

// Whatever can be deleted goes; the rest stays, silently. Links are removed,
// never followed.
void remove_tree(const fs::path& p) {
    std::error_code ec;
    if (auto entries = platform::list_folder(p)) {
        for (const auto& e : *entries) {
            if (e.is_folder && !e.is_link)
                remove_tree(e.path);
            else
                fs::remove(e.path, ec);
        }
    }
    fs::remove(p, ec);
}

// The folder of earlier versions, when it holds the program's files.
std::optional<fs::path> legacy_folder(const fs::path& idir) {
    fs::path old = config::_old_install_dir();
    std::error_code ec;
    if (!fs::is_directory(old, ec) || same_folder(old, idir)) return std::nullopt;
    // Without LOCALAPPDATA the legacy folder lies in the home folder, where a
    // folder of that name may be the user's own.
    if (!fs::exists(old / PROGRAM_FILE, ec) && !fs::exists(old / "config.json", ec)) return std::nullopt;
    return old;
}

// The legacy folder is removed after its queued days joined the install
// directory's queue.
void remove_legacy_folder(const fs::path& idir) {
    const auto found = legacy_folder(idir);
    if (!found) return;
    const fs::path& old = *found;
    auto carried = run::load_retry_queue(old / "retry_queue.json");
    if (!carried.empty()) {
        auto days = run::load_retry_queue();
        days.insert(days.end(), carried.begin(), carried.end());
        run::save_retry_queue(days);
    }
    remove_tree(old);
}

std::string replacement_question(const std::string& installed, const std::string& version) {
    return "Une version" + (installed.empty() ? std::string() : " (" + installed + ")") +
           " du logiciel est déjà installée sur ce poste.\n\nLa remplacer par la version " + version +
           " ?\n\nL'ancienne sera retirée proprement — même emplacement, aucune double installation.";
}

std::string closing_text(const config::settings& cfg) {
    const std::string& email = cfg.collaborator_email;
    return "Installation terminée ✓\n\nCollaborateur : " + cfg.collaborator +
           "\nLe rapport d'activité sera généré chaque jour à " + cfg.schedule_time +
           " (pour la journée précédente, complète) et envoyé à " + cfg.recipient +
           (email.empty() ? "" : " et à " + email) +
           ".\n\nLe rapport est généré et envoyé automatiquement chaque jour — il n'y a rien à lancer ni à "
           "faire.\n\nUne icône « Tavelin » est présente dans la barre des tâches (près de l'horloge) : clic droit "
           "dessus pour voir l'état, générer un rapport ou mettre à jour.\n\nVous pouvez fermer cette fenêtre.";
}

void delete_task(const std::string& task_name) {
    try {
        run_schtasks({"/Delete", "/TN", task_name, "/F"});
    } catch (const std::exception&) {
        // No task to delete, or no schtasks: nothing to undo.
    }
}

// Registers the daily task; the error box's text when it failed.
std::optional<std::string> register_task(const config::settings& cfg, const fs::path& idir, const fs::path& exe) {
    const fs::path xml = idir / "task.xml";
    const std::string& task_name = cfg.task_name;
    std::optional<platform::process_output> result;
    std::string failure;
    std::string bytes = utf16le_file(task_definition(exe, platform::local_today(), task_start_time(cfg)));
    try {
        platform::write_file_atomic(xml, bytes);
        result = run_schtasks({"/Create", "/TN", task_name, "/XML", common::path_text(xml), "/F"});
    } catch (const std::exception& e) {
        failure = e.what();
    }
    std::error_code ec;
    fs::remove(xml, ec);
    if (!result) return "Échec de la planification :\n" + failure;
    if (result->exit_code != 0)
        return "La tâche planifiée n'a pas pu être créée :\n" + (result->err.empty() ? result->out : result->err);
    return std::nullopt;
}

}  // namespace

std::optional<delayed_removal> delayed_removal_command(const fs::path& idir) {
    const fs::path name = common::u8path(config::CONFIG().install_dirname);
    if (!idir.is_absolute() || idir.filename() != name || idir.parent_path() == idir) return std::nullopt;
    // cmd expands %NAME% wherever it meets it on its line, between quotes
    // too, and Wine's cmd expands again what a variable gave: the folder is
    // named relative to the one above it, which cmd starts in, so that no
    // character of a legal path ("%" included) reaches cmd's line.
    return delayed_removal{{"/c", "ping", "127.0.0.1", "-n", "4", ">nul", "&", "rmdir", "/s", "/q",
                            common::path_text(name)},
                           idir.parent_path()};
}

int install(bool silent, const installer_boxes& boxes, const given_identity& given) {
    const config::settings& builtin = config::CONFIG();
    const fs::path idir = config::install_dir();
    std::error_code ec;
    fs::create_directories(idir / "logs", ec);

    // The identity: what the machine holds, else the built-in one, else the
    // account's name; the form may change it.
    const config::identity found = existing_identity(idir);
    std::string name = first_not_empty({found.collaborator, builtin.collaborator, default_name()});
    std::string email = first_not_empty({found.collaborator_email, builtin.collaborator_email});
    if (!silent) {
        if (auto form = boxes.ask ? boxes.ask(name, email) : ask_identity(name, email)) {
            name = first_not_empty({form->collaborator, name});
            email = first_not_empty({form->collaborator_email, email});
        }
    }
    if (given.name) name = *given.name;
    if (given.email) email = *given.email;
    config::settings cfg = builtin;
    cfg.collaborator = name;
    cfg.collaborator_email = email;
    const std::string& version = builtin.app_version;

    const std::string installed = installed_version();
    const bool replaces = !installed.empty() || fs::exists(idir / "config.json", ec);
    // A version of the legacy folder is an earlier installation too.
    const bool first_installation = !replaces && !legacy_folder(idir);
    if (replaces) {
        if (!silent && !boxes.confirm(replacement_question(installed, version), "Tavelin")) return 0;
        // The installed version's task and uninstall entry stay until the new
        // ones replace them: an installation that fails on the way leaves the
        // PC with the earlier version registered and its daily report going.
        kill_tray();
        if (silent) pause_1_5_s();
    }
    // Every step that would leave the installation unusable says why it
    // failed, and the installation ends there with 1.
    auto failed = [&boxes](const std::string& text) {
        boxes.msgbox(text, "Installation", platform::box_kind::error);
        return 1;
    };

    if (std::string why = config::write_identity_file(idir / "config.json", {name, email}); !why.empty())
        return failed("Impossible d'enregistrer vos informations :\n" + why);

    const fs::path running = platform::executable_path();
    fs::path exe;
    if (!same_folder(running.parent_path(), idir)) {
        kill_tray();
        if (auto failure = copy_with_passes(running, idir))
            return failed("Impossible de copier l'application :\n" + *failure +
                          "\n\nSi l'icône « Tavelin » est ouverte dans la barre des tâches, faites un clic droit "
                          "dessus → Quitter, puis relancez.");
    }
    exe = name_installed_program(running, idir);

    // "/Create /F" replaces the task of the same name in one step.
    if (auto failure = register_task(cfg, idir, exe)) return failed(*failure);

    if (!register_uninstall(idir, exe, version))
        return failed("L'entrée de Tavelin dans la liste des programmes installés n'a pas pu être écrite (clé HKCU\\" +
                      std::string(UNINSTALL_REGKEY) + ").");
    kill_tray();
    if (!(silent && fs::exists(_startup_lnk_path(), ec))) {
        remove_desktop_shortcut();
        add_to_startup(exe);
    }
    // Always: it then names the program just installed, never an earlier folder.
    add_start_menu_entry(exe);
    try {
        // Started from the install directory, so that it holds no other folder
        // open (an update's installer runs from a temporary one).
        platform::start_detached(exe, {"--tray"}, std::nullopt, idir, platform::start_mode::detached);
    } catch (const std::exception&) {
        // The tray starts at the next logon.
    }
    remove_legacy_folder(idir);
    server::ping_install(cfg);

    if (silent) {
        if (platform::get_env("TV_NO_UI").value_or("") == "1") return 0;
        if (first_installation)
            boxes.msgbox(closing_text(cfg), "Tavelin — installé", platform::box_kind::information);
        else
            boxes.msgbox("Tavelin a été mis à jour en version " + version +
                             " ✓\n\nVos informations et réglages ont été conservés. Le rapport quotidien continue "
                             "comme avant.",
                         "Tavelin — mise à jour", platform::box_kind::information);
        return 0;
    }
    boxes.msgbox(closing_text(cfg), "Tavelin — installé", platform::box_kind::information);
    return 0;
}

int uninstall(const installer_boxes& boxes) {
    delete_task(config::CONFIG().task_name);
    unregister_uninstall();
    remove_from_startup();
    remove_start_menu_entry();
    remove_desktop_shortcut();
    kill_tray();
    const fs::path idir = config::install_dir();
    std::error_code ec;
    const bool present = fs::is_directory(idir, ec);
    const auto removal = delayed_removal_command(idir);
    std::string text =
        "Le logiciel Tavelin a été désinstallé.\n\nLa tâche planifiée quotidienne et l'entrée Windows ont été "
        "supprimées, et les fichiers du programme vont être nettoyés.";
    if (present && !removal)
        text = "Le logiciel Tavelin a été désinstallé.\n\nLa tâche planifiée quotidienne et l'entrée Windows ont été "
               "supprimées, mais les fichiers du programme ne peuvent pas être nettoyés automatiquement : supprimez "
               "vous-même le dossier " +
               common::path_text(idir) + ".";
    boxes.msgbox(text, "Tavelin — désinstallé", platform::box_kind::information);
    if (present && removal) {
        try {
            platform::start_detached(platform::system_folder() / "cmd.exe", removal->args, std::nullopt, removal->cwd,
                                     platform::start_mode::hidden_console);
        } catch (const std::exception&) {
            // The files stay; the box has said what it could.
        }
    }
    return 0;
}

}  // namespace tavelin::install
