#include "platform/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/file_replace.h"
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

// Symbolic links and junctions name another place; the other reparse points
// (cloud placeholders) hold their own content. A reparse point without a tag
// is taken for a link: Wine marks its links so.
bool is_link_tag(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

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
        // For a reparse point the listing gives its tag: a cloud placeholder
        // is an ordinary entry, a symbolic link or junction a link.
        bool link = is_link_tag(data.dwFileAttributes, data.dwReserved0);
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

// The system's own words for an error, in the system's language.
std::string reason(DWORD err) {
    win32::local_memory<wchar_t> text;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, err, 0, reinterpret_cast<LPWSTR>(text.receive()), 0, nullptr);
    std::string words = n ? std::string(common::trim(win32::narrow(std::wstring_view(text.get(), n)))) : std::string();
    std::string code = "[WinError " + std::to_string(err) + "]";
    return words.empty() ? code : code + " " + words;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

namespace {

// Held while a line is appended to one file, by every process of the session:
// Windows writes an append in one piece, but Wine seeks to the end and writes
// in two steps, and two writers there can cut into each other's line.
class append_guard {
public:
    explicit append_guard(const std::wstring& path) {
        std::uint64_t h = 1469598103934665603ULL;  // FNV-1a of the path, letters in lower case
        for (wchar_t c : path) {
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
            h = (h ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
        }
        wchar_t name[64];
        swprintf(name, 64, L"Local\\TavelinAppend-%016llx", static_cast<unsigned long long>(h));
        mutex_ = win32::handle(CreateMutexW(nullptr, FALSE, name));
        // Past the wait the line is written all the same: a stuck writer must not stop the log.
        if (mutex_) {
            DWORD r = WaitForSingleObject(mutex_.get(), 10000);
            held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        }
    }
    ~append_guard() {
        if (held_) ReleaseMutex(mutex_.get());
    }
    append_guard(const append_guard&) = delete;
    append_guard& operator=(const append_guard&) = delete;

private:
    win32::handle mutex_;
    bool held_ = false;
};

}  // namespace

std::string append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    append_guard guard(os_path(path).native());
    // Without FILE_WRITE_DATA every write goes to the end of the file as it is
    // then, in one piece.
    win32::handle file(CreateFileW(os_path(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, SHARE_ALL, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return reason(GetLastError());
    if (bytes.size() > MAXDWORD) return reason(ERROR_INVALID_PARAMETER);
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return reason(GetLastError());
    return written == bytes.size() ? std::string() : reason(ERROR_WRITE_FAULT);
}

namespace {

// The attributes and reparse tag of an open file; a reparse point whose tag
// the system does not give is taken for a link.
FILE_ATTRIBUTE_TAG_INFO attribute_tag(HANDLE h, const std::wstring& path) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return info;
    info.FileAttributes = GetFileAttributesW(path.c_str());
    if (info.FileAttributes == INVALID_FILE_ATTRIBUTES) info.FileAttributes = 0;
    info.ReparseTag = IO_REPARSE_TAG_SYMLINK;
    return info;
}

}  // namespace

std::string file_replace::replace_through(const std::filesystem::path& tmp, const std::filesystem::path& path,
                                          std::string_view content, bool durable) {
    const std::wstring tmp_name = os_path(tmp).native(), target = os_path(path).native();
    DWORD err = 0;
    win32::handle file(
        CreateFileW(tmp_name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return reason(GetLastError());
    for (std::size_t done = 0; done < content.size();) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), content.data() + done, chunk, &written, nullptr)) {
            err = GetLastError();
            break;
        }
        done += written;
    }
    if (!err && durable && !FlushFileBuffers(file.get())) err = GetLastError();
    bool renamed = !err && replace_posix(file.get(), target);
    file.reset();
    if (!err && !renamed) err = replace_classic(tmp_name, target);
    if (!err) return {};
    DeleteFileW(tmp_name.c_str());
    return reason(err);
}

path_kind kind_of(const std::filesystem::path& path) {
    std::wstring p = os_path(path).native();
    DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? path_kind::missing : path_kind::other;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The link itself is opened, not what it names.
        win32::handle h(CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h) return path_kind::link;
        if (is_link_tag(attributes, attribute_tag(h.get(), p).ReparseTag)) return path_kind::link;
    }
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? path_kind::folder : path_kind::file;
}

std::string create_folder(const std::filesystem::path& path) {
    return CreateDirectoryW(os_path(path).c_str(), nullptr) ? std::string() : reason(GetLastError());
}

file_content read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes) {
    file_content out;
    std::wstring p = os_path(path).native();
    // Opened as it is, a link not followed, to learn what it is.
    win32::handle h(CreateFileW(p.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) {
        out.error = reason(GetLastError());
        return out;
    }
    FILE_ATTRIBUTE_TAG_INFO info = attribute_tag(h.get(), p);
    DWORD listed = GetFileAttributesW(p.c_str());
    if (listed != INVALID_FILE_ATTRIBUTES) info.FileAttributes |= listed;
    if (is_link_tag(info.FileAttributes, info.ReparseTag)) {
        out.error = "lien non suivi";
        return out;
    }
    if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A cloud placeholder: opened normally so that its provider serves
        // the content.
        h.reset(CreateFileW(p.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr));
        if (!h) {
            out.error = reason(GetLastError());
            return out;
        }
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) {
        out.error = reason(GetLastError());
        return out;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
        out.too_big = true;
        return out;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[65536];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
            out.error = reason(GetLastError());
            return out;
        }
        if (got == 0) break;
        // Counted as it comes: a file that grows meanwhile stops at the cap.
        if (bytes.size() + got > max_bytes) {
            out.too_big = true;
            return out;
        }
        bytes.append(buf, got);
    }
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace tavelin::platform
