#include "platform/dialogs.h"

namespace tavelin::platform {

// Linux has no system message box, nor error dialogs of its own.
std::optional<box_answer> message_box(std::string_view, std::string_view, box_kind, bool) { return std::nullopt; }

void silence_error_dialogs() {}

}  // namespace tavelin::platform
