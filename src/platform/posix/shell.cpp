#include "platform/shell.h"

// Linux has neither the Windows shell's special folders nor its shortcuts.
namespace tavelin::platform {

std::optional<std::filesystem::path> special_folder_path(special_folder) { return std::nullopt; }

bool write_shortcut(const std::filesystem::path&, const shortcut&) { return false; }

std::optional<shortcut> read_shortcut(const std::filesystem::path&) { return std::nullopt; }

}  // namespace tavelin::platform
