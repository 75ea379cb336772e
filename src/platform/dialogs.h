// Native message boxes, and the error dialogs of the system itself.
#pragma once

#include <optional>
#include <string_view>

namespace tavelin::platform {

// The icon and buttons of a box: OK for the first three, Yes and No for a
// question.
enum class box_kind { information, error, warning, question };
enum class box_answer { ok, yes, no, other };

// Shows a modal box with no owner window, above every other window when
// system_modal is set; the button pressed, or no value when no box can be
// shown.
std::optional<box_answer> message_box(std::string_view text, std::string_view title, box_kind kind,
                                      bool system_modal = false);

// Neither this process nor the children it starts afterwards raise the
// system's own error dialogs (a missing disk, a crash report, a file that
// cannot be opened), which would wait for a user. Failures are ignored; a
// system without such dialogs ignores the call.
void silence_error_dialogs();

}  // namespace tavelin::platform
