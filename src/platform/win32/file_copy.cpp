#include "platform/file_copy.h"

#include <windows.h>

#include "platform/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace tavelin::platform {

namespace {

// The system's own text for an error code, in the user's language.
std::string system_message(DWORD code) {
    win32::local_memory<wchar_t> text;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(text.receive()), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text.get(), n) : std::wstring();
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) return "erreur " + std::to_string(code);
    return win32::narrow(message);
}

}  // namespace

std::optional<std::string> copy_file_keeping_time(const std::filesystem::path& from, const std::filesystem::path& to) {
    // CopyFileW keeps the last-write time and replaces the target.
    if (CopyFileW(os_path(from).c_str(), os_path(to).c_str(), FALSE)) return std::nullopt;
    return system_message(GetLastError());
}

}  // namespace tavelin::platform
