/*
 * Reads a profile variable through get_env and asks Windows for the account's display name in two
 * calls, one for the size and one for the text.
 */
#include "platform/folders.h"

#define SECURITY_WIN32
#include <windows.h>
#include <security.h>
#include <secext.h>

#include <vector>

#include "platform/env.h"
#include "platform/win32/wide.h"

namespace tavelin::platform {

std::optional<std::string> profile_env(std::string_view name) { return get_env(name); }

std::optional<std::string> account_display_name() {
    // The first call gives the size, terminating null included.
    ULONG size = 0;
    GetUserNameExW(NameDisplay, nullptr, &size);
    if (size == 0) return std::nullopt;
    // The spare null ends the view below even if the name fills the buffer.
    std::vector<wchar_t> buffer(size + 1, L'\0');
    if (!GetUserNameExW(NameDisplay, buffer.data(), &size)) return std::nullopt;
    return win32::narrow(std::wstring_view(buffer.data()));
}

}  // namespace tavelin::platform
