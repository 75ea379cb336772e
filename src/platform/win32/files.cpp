#include "platform/files.h"

#include <windows.h>
#include <share.h>
#include <stdio.h>

#include "platform/win32/handles.h"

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
    win32::find_handle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!search) return std::nullopt;
    std::vector<folder_entry> out;
    do {
        std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        out.push_back({folder / std::filesystem::path(std::wstring(name)),
                       (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
    } while (FindNextFileW(search.get(), &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
    return out;
}

std::optional<file_info> stat_file(const std::filesystem::path& path) {
    // Opened (links followed) rather than looked up, as stat does.
    win32::handle file(CreateFileW(os_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    ULARGE_INTEGER size{{info.nFileSizeLow, info.nFileSizeHigh}};
    return file_info{size.QuadPart, unix_us(info.ftLastWriteTime)};
}

file_ptr open_for_reading(const std::filesystem::path& path) {
    // Shared for reading and writing: the transcripts are written while we read.
    return file_ptr(_wfsopen(os_path(path).c_str(), L"rb", _SH_DENYNO));
}

file_ptr open_for_appending(const std::filesystem::path& path) {
    // Two runs of the same day append to the same log.
    return file_ptr(_wfsopen(os_path(path).c_str(), L"ab", _SH_DENYNO));
}

}  // namespace tavelin::platform
