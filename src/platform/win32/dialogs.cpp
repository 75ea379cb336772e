#include "platform/dialogs.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace tavelin::platform {

std::optional<int> message_box(std::string_view text, std::string_view title, unsigned style) {
    int answer = MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(title).c_str(), style);
    if (answer <= 0) return std::nullopt;  // no desktop to show it on
    return answer;
}

}  // namespace tavelin::platform
