#include "platform/process.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>

#include "common/convert.h"
#include "common/text.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace tavelin::platform {

using win32::handle;
using win32::narrow;
using win32::wide;

namespace {

// The creation flags of a child that outlives this process: no console at
// all, and none shown.
constexpr DWORD DETACHED_FLAGS = DETACHED_PROCESS | CREATE_NO_WINDOW;
static_assert(CREATE_NO_WINDOW == 0x08000000 && DETACHED_FLAGS == 0x08000008);

std::string error_text(const std::filesystem::path& program, DWORD code) {
    return "cannot start " + common::path_text(program) + " (error " + std::to_string(code) + ")";
}

// One argument as CommandLineToArgvW reads it back. Arguments holding a
// backslash (paths) are always quoted too: when the line passes through cmd,
// a path holding "&", "^" or parentheses then stays one piece.
void append_argument(std::wstring& line, const std::wstring& arg) {
    line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"\\") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // A program path cannot hold a quote: it is quoted as it stands.
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const auto& a : args) append_argument(line, wide(a));
    return line;
}

// The child's output as UTF-8: kept when it already is, otherwise read in the
// OEM code page that console programs write to a pipe.
std::string output_text(const std::string& bytes) {
    if (common::is_valid_utf8(bytes)) return bytes;
    int n = MultiByteToWideChar(GetOEMCP(), 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return common::replace_invalid_utf8(bytes);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(GetOEMCP(), 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return narrow(w);
}

// Moves what the pipe holds now into `sink`, without waiting; false once the
// pipe is closed and empty.
bool read_available(HANDLE h, std::string& sink) {
    char buf[65536];
    for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return false;
        if (avail == 0) return true;
        DWORD n = 0;
        if (!ReadFile(h, buf, std::min<DWORD>(avail, sizeof buf), &n, nullptr) || n == 0) return false;
        sink.append(buf, n);
    }
}

}  // namespace

process_output run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE raw[2];
    if (!CreatePipe(&raw[0], &raw[1], &inherit, 0)) throw process_error(error_text(program, GetLastError()));
    handle out_r(raw[0]), out_w(raw[1]);
    if (!CreatePipe(&raw[0], &raw[1], &inherit, 0)) throw process_error(error_text(program, GetLastError()));
    handle err_r(raw[0]), err_w(raw[1]);
    handle null_in(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!null_in) throw process_error(error_text(program, GetLastError()));
    // This process keeps only the read ends.
    SetHandleInformation(out_r.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r.get(), HANDLE_FLAG_INHERIT, 0);

    // Only the three standard handles pass to the child, not every inheritable
    // handle another thread may hold at this moment.
    HANDLE inherited[3] = {null_in.get(), out_w.get(), err_w.get()};
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<char> attr_buf(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
        throw process_error(error_text(program, GetLastError()));
    win32::attribute_list attrs_owner(attrs);
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr))
        throw process_error(error_text(program, GetLastError()));

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.get();
    si.StartupInfo.hStdOutput = out_w.get();
    si.StartupInfo.hStdError = err_w.get();
    si.lpAttributeList = attrs;

    std::wstring app = program.wstring();
    std::wstring line = command_line(program, args);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi))
        throw process_error(error_text(program, GetLastError()));
    handle process(pi.hProcess), thread(pi.hThread);
    // The child holds its own copies now; the pipes end when it does.
    out_w.reset();
    err_w.reset();
    null_in.reset();

    // Both pipes are read as they fill, so a child that fills one never
    // blocks, until the child has ended and they are empty. The end of the
    // child, not the end of the pipes, ends the reading: a process it started
    // may keep a copy of a pipe long after (Wine starts its desktop process
    // with the caller's standard error), and the wait would never end.
    std::string out_bytes, err_bytes;
    bool out_open = true, err_open = true;
    for (;;) {
        const std::size_t before = out_bytes.size() + err_bytes.size();
        const bool ended = WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
        if (out_open) out_open = read_available(out_r.get(), out_bytes);
        if (err_open) err_open = read_available(err_r.get(), err_bytes);
        if (ended) break;  // what it wrote before its end has been read
        if (!out_open && !err_open) {
            WaitForSingleObject(process.get(), INFINITE);
            break;
        }
        if (out_bytes.size() + err_bytes.size() == before) WaitForSingleObject(process.get(), 10);
    }
    DWORD code = 0;
    process_output result;
    result.exit_code = GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
    result.out = output_text(out_bytes);
    result.err = output_text(err_bytes);
    return result;
}

void start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::optional<std::vector<std::pair<std::string, std::string>>>& env,
                    const std::filesystem::path& cwd, start_mode mode) {
    const DWORD flags = mode == start_mode::detached ? DETACHED_FLAGS : CREATE_NO_WINDOW;
    std::wstring block;
    if (env) {
        for (const auto& [name, value] : *env) {
            block += wide(name + "=" + value);
            block += L'\0';
        }
        if (block.empty()) block += L'\0';
        block += L'\0';
    }
    std::wstring app = program.wstring();
    std::wstring line = command_line(program, args);
    std::wstring dir = cwd.wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, flags | CREATE_UNICODE_ENVIRONMENT,
                        env ? block.data() : nullptr, dir.empty() ? nullptr : dir.c_str(), &si, &pi))
        throw process_error(error_text(program, GetLastError()));
    // Nothing waits for it.
    handle thread(pi.hThread), process(pi.hProcess);
}

int end_processes_named(std::string_view image) {
    handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    const std::wstring wanted = wide(image);
    const DWORD self = GetCurrentProcessId();
    std::vector<handle> ended;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self ||
            CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL)
            continue;
        handle h(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (h && TerminateProcess(h.get(), 1)) ended.push_back(std::move(h));
    }
    // Ending is asynchronous: the files of a process stay open until it is
    // gone, and the installer's copy comes next.
    for (const handle& h : ended) WaitForSingleObject(h.get(), 5000);
    return static_cast<int>(ended.size());
}

std::vector<std::pair<std::string, std::string>> environment() {
    std::vector<std::pair<std::string, std::string>> out;
    win32::environment_block block(GetEnvironmentStringsW());
    if (!block) return out;
    for (const wchar_t* p = block.get(); *p; p += wcslen(p) + 1) {
        std::wstring_view entry(p);
        // Names of the hidden per-drive entries begin with "=" ("=C:=C:\dir").
        std::size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring_view::npos) continue;
        out.emplace_back(narrow(entry.substr(0, eq)), narrow(entry.substr(eq + 1)));
    }
    return out;
}

std::filesystem::path system_folder() {
    wchar_t buf[MAX_PATH];
    UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::filesystem::path(L"C:\\Windows\\System32");
    return std::filesystem::path(std::wstring(buf, n));
}

}  // namespace tavelin::platform
