#include "platform/tray.h"

// Linux has no notification area of the Windows kind here, and the program
// carries no image decoder of its own: the tray is unavailable.
namespace tavelin::platform {

std::optional<rgba_image> load_image_file(const std::filesystem::path&) { return std::nullopt; }

bool tray_available() { return false; }

std::unique_ptr<tray_icon> create_tray_icon(const std::string&, image_maker, menu_builder, window_failure) {
    return nullptr;
}

}  // namespace tavelin::platform
