#include "platform/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "common/text.h"
#include "platform/win32/handles.h"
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

// The system's description of an error, in the user's language.
std::string system_text(DWORD code) {
    win32::local_memory<wchar_t> buffer;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPWSTR>(buffer.receive()), 0, nullptr);
    std::string text = n ? std::string(common::trim(win32::narrow(std::wstring_view(buffer.get(), n)))) : std::string();
    return text.empty() ? "code " + std::to_string(code) : text + ", code " + std::to_string(code);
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

std::optional<bool> entry_exists(const std::filesystem::path& path) {
    if (GetFileAttributesW(os_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    return std::nullopt;
}

file_ptr open_for_reading(const std::filesystem::path& path) {
    // Shared for everything: Claude appends to, renames and deletes the
    // transcripts we read, and a state file is replaced while the tray reads it.
    win32::handle file(CreateFileW(os_path(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0) return nullptr;
    file.release();  // the descriptor owns it now
    file_ptr f(_fdopen(fd, "rb"));  // and then the FILE
    if (!f) _close(fd);
    return f;
}

file_ptr open_for_appending(const std::filesystem::path& path) {
    // Two runs of the same day append to the same log.
    return file_ptr(_wfsopen(os_path(path).c_str(), L"ab", _SH_DENYNO));
}

namespace {

// FileRenameInfoEx, which the cross compiler's headers hide behind a wrong
// version test.
constexpr auto k_file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Gives the open file `h` the name `target` in one step, even when others
// hold the old file open with delete sharing: POSIX semantics (Windows 10
// 1709 and later, on NTFS); false where they are not to be had.
bool replace_posix(HANDLE h, const std::wstring& target) {
    std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.data(), target.size() * sizeof(wchar_t));
    return SetFileInformationByHandle(h, k_file_rename_info_ex, info, static_cast<DWORD>(buf.size()));
}

// The classic rename cannot replace a file that is open; it can move it aside
// when its readers share delete access. The new file then takes the name and
// the old one goes when its last reader closes it. 0, or the error.
DWORD replace_classic(const std::wstring& tmp, const std::wstring& target) {
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(tmp.c_str(), target.c_str(), flags)) return 0;
    DWORD err = GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) return err;
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return err;  // only a file
    std::wstring aside = tmp + L".old";
    if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return err;
    if (!MoveFileExW(tmp.c_str(), target.c_str(), flags)) {
        err = GetLastError();
        MoveFileExW(aside.c_str(), target.c_str(), flags);
        return err;
    }
    DeleteFileW(aside.c_str());
    return 0;
}

}  // namespace

void write_file_atomic(const std::filesystem::path& path, std::string_view content) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::filesystem::path tmp = path;
    tmp += ".tmp" + std::to_string(rng() % 1000000000ULL);
    const std::wstring tmp_name = os_path(tmp).native(), target = os_path(path).native();
    DWORD err = 0;
    win32::handle file(
        CreateFileW(tmp_name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        err = GetLastError();
    } else {
        for (std::size_t done = 0; done < content.size();) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file.get(), content.data() + done, chunk, &written, nullptr)) {
                err = GetLastError();
                break;
            }
            done += written;
        }
        // On the disk before it takes the old file's name: after a power cut
        // the name must not point at an empty file.
        if (!err && !FlushFileBuffers(file.get())) err = GetLastError();
        bool renamed = !err && replace_posix(file.get(), target);
        file.reset();
        if (!err && !renamed) err = replace_classic(tmp_name, target);
        if (err) DeleteFileW(tmp_name.c_str());
    }
    if (err) throw file_error(common::path_text(path) + " : écriture impossible (" + system_text(err) + ")");
}

}  // namespace tavelin::platform
