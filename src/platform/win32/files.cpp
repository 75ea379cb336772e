#include "platform/files.h"

#include <windows.h>
#include <share.h>
#include <stdio.h>

#include <algorithm>

#include "platform/win32/wide.h"

namespace tavelin::platform {

std::filesystem::path os_path(const std::filesystem::path& path) {
    const std::wstring& s = path.native();
    if (s.rfind(L"\\\\?\\", 0) == 0 || !path.is_absolute()) return path;
    // The long form is taken literally: separators and dots must be settled first.
    std::wstring plain = path.lexically_normal().make_preferred().native();
    if (plain.rfind(L"\\\\", 0) == 0) return std::filesystem::path(L"\\\\?\\UNC\\" + plain.substr(2));
    return std::filesystem::path(L"\\\\?\\" + plain);
}

namespace {

std::int64_t unix_us(const FILETIME& ft) {
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    return static_cast<std::int64_t>(u.QuadPart / 10) - 11644473600LL * 1'000'000;
}

}  // namespace

std::optional<std::vector<folder_entry>> list_folder(const std::filesystem::path& folder) {
    // FindFirstFileExW takes the long form of a path, which the C runtime's
    // directory functions do not.
    std::wstring pattern = os_path(folder).native();
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<folder_entry> out;
    do {
        std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // For a reparse point the listing gives its tag: a cloud placeholder
        // is an ordinary entry, a symbolic link or junction a link.
        bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                    IsReparseTagNameSurrogate(data.dwReserved0);
        out.push_back({folder / std::filesystem::path(std::wstring(name)),
                       (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
    } while (FindNextFileW(h, &data));
    bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(h);
    if (!complete) return std::nullopt;
    return out;
}

std::optional<file_info> stat_file(const std::filesystem::path& path) {
    // Opened (links followed) rather than looked up, as stat does.
    HANDLE h = CreateFileW(os_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    ULARGE_INTEGER size{{info.nFileSizeLow, info.nFileSizeHigh}};
    return file_info{size.QuadPart, unix_us(info.ftLastWriteTime)};
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    // Shared for reading and writing: the transcripts are written while we read.
    return _wfsopen(os_path(path).c_str(), L"rb", _SH_DENYNO);
}

std::FILE* open_for_appending(const std::filesystem::path& path) {
    // Two runs of the same day append to the same log.
    return _wfsopen(os_path(path).c_str(), L"ab", _SH_DENYNO);
}

namespace {

// The system's own words for an error, in the system's language.
std::string reason(DWORD err) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, err, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring words = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' '))
        words.pop_back();
    std::string code = "[WinError " + std::to_string(err) + "]";
    return words.empty() ? code : code + " " + win32::narrow(words);
}

// Symbolic links and junctions name another place; the other reparse points
// (cloud placeholders) hold their own content.
bool is_link_tag(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes and reparse tag of an opened file; false when the system
// does not say.
bool attribute_tag(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& info) {
    return GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) != 0;
}

}  // namespace

path_kind kind_of(const std::filesystem::path& path) {
    std::wstring p = os_path(path).native();
    DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? path_kind::missing : path_kind::other;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The link itself is opened, not what it names.
        HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        FILE_ATTRIBUTE_TAG_INFO info{};
        bool known = h != INVALID_HANDLE_VALUE && attribute_tag(h, info);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // A reparse point whose kind cannot be told is taken for a link.
        if (!known || is_link_tag(info.FileAttributes, info.ReparseTag)) return path_kind::link;
    }
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? path_kind::folder : path_kind::file;
}

std::string create_folder(const std::filesystem::path& path) {
    return CreateDirectoryW(os_path(path).c_str(), nullptr) ? std::string() : reason(GetLastError());
}

std::string write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    if (kind_of(path) == path_kind::link) return "lien non suivi";
    HANDLE h = CreateFileW(os_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return reason(GetLastError());
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, piece, &written, nullptr)) {
            DWORD err = GetLastError();
            CloseHandle(h);
            return reason(err);
        }
        done += written;
    }
    return CloseHandle(h) ? std::string() : reason(GetLastError());
}

file_content read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes) {
    file_content out;
    std::wstring p = os_path(path).native();
    // Opened as it is, a link not followed, to learn what it is.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        out.error = reason(GetLastError());
        return out;
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!attribute_tag(h, info)) {
        info.FileAttributes = GetFileAttributesW(p.c_str());
        if (info.FileAttributes == INVALID_FILE_ATTRIBUTES) info.FileAttributes = 0;
        info.ReparseTag = IO_REPARSE_TAG_SYMLINK;  // unknown: taken for a link
    }
    if (is_link_tag(info.FileAttributes, info.ReparseTag)) {
        CloseHandle(h);
        out.error = "lien non suivi";
        return out;
    }
    if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A cloud placeholder: opened normally so that its provider serves
        // the content.
        CloseHandle(h);
        h = CreateFileW(p.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            out.error = reason(GetLastError());
            return out;
        }
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        out.error = reason(GetLastError());
        CloseHandle(h);
        return out;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
        out.too_big = true;
        CloseHandle(h);
        return out;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[65536];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
            out.error = reason(GetLastError());
            CloseHandle(h);
            return out;
        }
        if (got == 0) break;
        // Counted as it comes: a file that grows meanwhile stops at the cap.
        if (bytes.size() + got > max_bytes) {
            out.too_big = true;
            CloseHandle(h);
            return out;
        }
        bytes.append(buf, got);
    }
    CloseHandle(h);
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace tavelin::platform
