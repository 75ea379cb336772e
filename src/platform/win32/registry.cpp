#include "platform/registry.h"

#include <windows.h>

#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace tavelin::platform {

using win32::narrow;
using win32::wide;

namespace {

bool write_one(HKEY key, const registry_value& v) {
    std::wstring name = wide(v.name);
    if (const auto* text = std::get_if<std::string>(&v.data)) {
        std::wstring w = wide(*text);
        auto bytes = static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t));
        return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()), bytes) ==
               ERROR_SUCCESS;
    }
    DWORD number = std::get<std::uint32_t>(v.data);
    return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) ==
           ERROR_SUCCESS;
}

}  // namespace

bool registry_write(std::string_view key, const std::vector<registry_value>& values) {
    win32::registry_key k;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, k.receive(), nullptr) != ERROR_SUCCESS)
        return false;
    for (const auto& v : values)
        if (!write_one(k.get(), v)) return false;
    return true;
}

std::optional<std::variant<std::string, std::uint32_t>> registry_read(std::string_view key, std::string_view name) {
    win32::registry_key k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_QUERY_VALUE, k.receive()) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring wname = wide(name);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k.get(), wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type == REG_DWORD) {
        DWORD number = 0;
        size = sizeof number;
        if (RegQueryValueExW(k.get(), wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            return std::nullopt;
        return std::uint32_t{number};
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // The value may change between the two calls: read until it fits.
    std::wstring buf;
    LSTATUS rc;
    do {
        buf.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        rc = RegQueryValueExW(k.get(), wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
    } while (rc == ERROR_MORE_DATA);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // Stored text need not end with a null character; it stops at the first one.
    buf.resize(size / sizeof(wchar_t));
    if (auto end = buf.find(L'\0'); end != std::wstring::npos) buf.resize(end);
    return narrow(buf);
}

bool registry_delete_value(std::string_view key, std::string_view name) {
    win32::registry_key k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_SET_VALUE, k.receive()) != ERROR_SUCCESS) return false;
    return RegDeleteValueW(k.get(), wide(name).c_str()) == ERROR_SUCCESS;
}

bool registry_delete_key(std::string_view key) {
    // Given a key below the root, RegDeleteTreeW removes that key too.
    return RegDeleteTreeW(HKEY_CURRENT_USER, wide(key).c_str()) == ERROR_SUCCESS;
}

}  // namespace tavelin::platform
