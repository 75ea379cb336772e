#include "platform/shell.h"

#include "platform/process.h"

// Linux has neither the Windows shell's special folders nor its shortcuts.
namespace tavelin::platform {

std::optional<std::filesystem::path> special_folder_path(special_folder) { return std::nullopt; }

bool write_shortcut(const std::filesystem::path&, const shortcut&) { return false; }

std::optional<shortcut> read_shortcut(const std::filesystem::path&) { return std::nullopt; }

// The desktop's own opener, where the machine has one.
bool open_with_default(const std::string& target) {
    const std::filesystem::path opener = "/usr/bin/xdg-open";
    std::error_code ec;
    if (target.empty() || !std::filesystem::exists(opener, ec)) return false;
    try {
        start_detached(opener, {target}, std::nullopt, {}, start_mode::detached);
        return true;
    } catch (const process_error&) {
        return false;
    }
}

}  // namespace tavelin::platform
