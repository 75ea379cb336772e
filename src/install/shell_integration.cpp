#include "install/shell_integration.h"

#include <system_error>

#include "common/convert.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "platform/process.h"

namespace tavelin::install {

namespace {

std::string yyyymmdd(common::civil_day day) {
    std::string d = common::format_day(day);
    return common::replace_all(d, "-", "");
}

}  // namespace

std::vector<platform::registry_value> uninstall_values(const std::filesystem::path& idir,
                                                       const std::filesystem::path& exe_path,
                                                       const std::string& version, common::civil_day today,
                                                       std::optional<std::uintmax_t> exe_size) {
    const std::string exe = common::path_text(exe_path);
    const std::string command = "\"" + exe + "\" --uninstall";
    std::vector<platform::registry_value> values = {
        {"DisplayName", std::string("Tavelin")},
        {"DisplayVersion", version},
        {"Publisher", std::string("Ostrane")},
        {"DisplayIcon", exe},
        {"InstallLocation", common::path_text(idir)},
        {"UninstallString", command},
        // The same command without its box: what deployment tools run.
        {"QuietUninstallString", command + " --quiet"},
        {"InstallDate", yyyymmdd(today)},
        {"NoModify", std::uint32_t{1}},
        {"NoRepair", std::uint32_t{1}},
    };
    if (exe_size) values.push_back({"EstimatedSize", static_cast<std::uint32_t>(*exe_size / 1024)});
    return values;
}

bool register_uninstall(const std::filesystem::path& idir, const std::filesystem::path& exe_path,
                        const std::string& version) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(exe_path, ec);
    std::optional<std::uintmax_t> known = ec ? std::nullopt : std::optional<std::uintmax_t>(size);
    return platform::registry_write(UNINSTALL_REGKEY,
                                    uninstall_values(idir, exe_path, version, platform::local_today(), known));
}

void unregister_uninstall() { platform::registry_delete_key(UNINSTALL_REGKEY); }

std::string installed_version() {
    auto v = platform::registry_read(UNINSTALL_REGKEY, "DisplayVersion");
    if (!v) return "";
    const auto* text = std::get_if<std::string>(&*v);
    return text ? *text : "";
}

void _shortcut_create(platform::special_folder folder, const std::filesystem::path& exe_path, const std::string& args,
                      const std::string& name) {
    auto dir = platform::special_folder_path(folder);
    if (!dir) return;
    platform::shortcut s;
    s.target = exe_path;
    s.arguments = args;
    s.icon = exe_path;
    s.icon_index = 0;
    s.description = "Tavelin";
    // A fresh profile may not have the folder yet.
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    platform::write_shortcut(*dir / common::u8path(name), s);
}

void _shortcut_remove(platform::special_folder folder, const std::string& name) {
    auto dir = platform::special_folder_path(folder);
    if (!dir) return;
    std::error_code ec;
    std::filesystem::remove(*dir / common::u8path(name), ec);
}

void remove_desktop_shortcut() { _shortcut_remove(platform::special_folder::desktop); }

std::filesystem::path _startup_lnk_path() {
    auto appdata = platform::profile_env("APPDATA");
    std::filesystem::path base =
        appdata && !appdata->empty()
            ? common::u8path(*appdata)
            : common::u8path(platform::profile_env("USERPROFILE").value_or("")) / "AppData" / "Roaming";
    return base / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup" / SHORTCUT_FILE;
}

void add_to_startup(const std::filesystem::path& exe_path) {
    platform::registry_delete_value(STARTUP_KEY, STARTUP_NAME);
    _shortcut_create(platform::special_folder::startup, exe_path);
}

void remove_from_startup() {
    _shortcut_remove(platform::special_folder::startup);
    platform::registry_delete_value(STARTUP_KEY, STARTUP_NAME);
}

void add_start_menu_entry(const std::filesystem::path& exe_path) {
    _shortcut_create(platform::special_folder::programs, exe_path);
}

void remove_start_menu_entry() { _shortcut_remove(platform::special_folder::programs); }

bool is_in_startup() {
    std::error_code ec;
    if (std::filesystem::exists(_startup_lnk_path(), ec)) return true;
    auto v = platform::registry_read(STARTUP_KEY, STARTUP_NAME);
    if (!v) return false;
    if (const auto* text = std::get_if<std::string>(&*v)) return !text->empty();
    return std::get<std::uint32_t>(*v) != 0;
}

void kill_tray() { platform::end_processes_named(PROGRAM_FILE); }

}  // namespace tavelin::install
