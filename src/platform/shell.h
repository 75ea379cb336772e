// The shell's special folders and its shortcut files (.lnk).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavelin::platform {

// programs: the Start menu's list of programs.
enum class special_folder { startup, desktop, programs };

// The folder as the shell knows it for this user; no value when the shell has
// none (or no shell is there).
std::optional<std::filesystem::path> special_folder_path(special_folder which);

struct shortcut {
    std::filesystem::path target;
    std::string arguments;
    std::filesystem::path icon;  // the file holding the icon
    int icon_index = 0;
    std::string description;
};

// Creates the shortcut file, replacing one of that name. False on failure.
bool write_shortcut(const std::filesystem::path& file, const shortcut& s);
// What a shortcut file holds; no value when it cannot be read.
std::optional<shortcut> read_shortcut(const std::filesystem::path& file);

}  // namespace tavelin::platform

namespace tavelin::platform {

// Opens a file or a folder with the application the system associates with
// it, or an address in the default browser, without waiting for it; false
// when nothing could be started.
bool open_with_default(const std::string& target);

}  // namespace tavelin::platform
