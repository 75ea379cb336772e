#include "platform/dialogs.h"

namespace tavelin::platform {

// Linux has no system message box.
std::optional<int> message_box(std::string_view, std::string_view, unsigned) { return std::nullopt; }

}  // namespace tavelin::platform
