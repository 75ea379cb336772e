#include "platform/dialogs.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace tavelin::platform {

namespace {

UINT style_of(box_kind kind) {
    switch (kind) {
        case box_kind::error: return MB_OK | MB_ICONERROR;
        case box_kind::warning: return MB_OK | MB_ICONWARNING;
        case box_kind::question: return MB_YESNO | MB_ICONQUESTION;
        default: return MB_OK | MB_ICONINFORMATION;
    }
}

}  // namespace

std::optional<box_answer> message_box(std::string_view text, std::string_view title, box_kind kind,
                                      bool system_modal) {
    UINT style = style_of(kind) | (system_modal ? MB_SYSTEMMODAL : 0);
    int answer = MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(title).c_str(), style);
    // No desktop to show it on: 0, or -1 where the dialog could not be made (Wine).
    if (answer <= 0) return std::nullopt;
    switch (answer) {
        case IDOK: return box_answer::ok;
        case IDYES: return box_answer::yes;
        case IDNO: return box_answer::no;
        default: return box_answer::other;
    }
}

void silence_error_dialogs() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX); }

}  // namespace tavelin::platform
