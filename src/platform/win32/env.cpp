#include "platform/env.h"

#include <windows.h>

#include "common/command_line.h"
#include "platform/win32/wide.h"

namespace tavelin::platform {

using win32::narrow;
using win32::wide;

std::optional<std::string> get_env(std::string_view name) {
    std::wstring wname = wide(name);
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring buf(n, L'\0');
    DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
    if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    buf.resize(got < n ? got : n - 1);
    return narrow(buf);
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
    std::wstring wname = wide(name);
    if (value)
        SetEnvironmentVariableW(wname.c_str(), wide(*value).c_str());
    else
        SetEnvironmentVariableW(wname.c_str(), nullptr);
}

std::filesystem::path executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::string> command_line(int, char**) {
    // The narrow argv of the C runtime has lost every character outside the
    // ANSI code page; the UTF-16 command line has them all. Split here by
    // CommandLineToArgvW's rules rather than by it: shell32 alone costs a
    // process some 50 ms of start-up under Wine (it brings user32 and gdi32).
    return common::command_line_arguments(narrow(GetCommandLineW()));
}

namespace {

bool write_handle(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD mode;
    if (GetConsoleMode(h, &mode)) {
        std::wstring w = wide(text);
        DWORD written = 0;
        return WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr) && written == w.size();
    }
    DWORD written = 0;
    return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

}  // namespace

bool write_stdout(std::string_view text) { return write_handle(STD_OUTPUT_HANDLE, text); }
bool write_stderr(std::string_view text) { return write_handle(STD_ERROR_HANDLE, text); }

const char* line_end() { return "\r\n"; }

}  // namespace tavelin::platform
