// Native message boxes.
#pragma once

#include <optional>
#include <string_view>

namespace tavelin::platform {

// Shows a modal box with no owner window and the given style flags; the
// button pressed, or no value when no box can be shown.
std::optional<int> message_box(std::string_view text, std::string_view title, unsigned style);

}  // namespace tavelin::platform
