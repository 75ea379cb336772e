// The program's entries in the Windows shell, all per user: the uninstall
// entry of the installed programs' list, the Startup shortcut that starts the
// tray at logon, the Start menu's entry, the legacy Run value, and the stop
// of running trays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/time.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace tavelin::install {

inline constexpr const char* UNINSTALL_REGKEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavelin";
inline constexpr const char* STARTUP_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* STARTUP_NAME = "Tavelin";
inline constexpr const char* SHORTCUT_FILE = "Tavelin.lnk";
// The image name under which trays (and the installed program) run.
inline constexpr const char* PROGRAM_FILE = "Tavelin.exe";

// The uninstall entry's values in their order; EstimatedSize only when the
// executable's size is known.
std::vector<platform::registry_value> uninstall_values(const std::filesystem::path& idir,
                                                       const std::filesystem::path& exe_path,
                                                       const std::string& version, common::civil_day today,
                                                       std::optional<std::uintmax_t> exe_size);
// Writes the uninstall entry; false when any value could not be written.
bool register_uninstall(const std::filesystem::path& idir, const std::filesystem::path& exe_path,
                        const std::string& version);
void unregister_uninstall();
// The installed version from the uninstall entry, or "".
std::string installed_version();

void _shortcut_create(platform::special_folder folder, const std::filesystem::path& exe_path,
                      const std::string& args = "--tray", const std::string& name = SHORTCUT_FILE);
void _shortcut_remove(platform::special_folder folder, const std::string& name = SHORTCUT_FILE);
void remove_desktop_shortcut();
// Where the Startup shortcut lies on disk, from APPDATA (else the profile's
// AppData\Roaming).
std::filesystem::path _startup_lnk_path();
void add_to_startup(const std::filesystem::path& exe_path);
void remove_from_startup();
bool is_in_startup();
// The Start menu's entry (its Programs folder): the way back to the tray
// after "Quitter", found by a search for "Tavelin". Made by every
// installation, so that it names the program just installed, and removed by
// the uninstaller; the toggle "Démarrer avec Windows" leaves it alone.
void add_start_menu_entry(const std::filesystem::path& exe_path);
void remove_start_menu_entry();

// Ends every running Tavelin.exe but this process.
void kill_tray();

}  // namespace tavelin::install
