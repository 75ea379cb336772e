// A stand-in for the installer in the update tests: it records how it was
// started (its arguments, working directory and whole environment) as JSON
// in TavelinSetup.record.json beside itself, then ends. It reads everything
// straight from the system, sharing no code with the program that starts it.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>

#include <climits>
extern char** environ;
#endif

namespace {

using json = nlohmann::ordered_json;

#ifdef _WIN32
std::string narrow(const wchar_t* s, int n = -1) {
    int size = WideCharToMultiByte(CP_UTF8, 0, s, n, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, s, n, out.data(), size, nullptr, nullptr);
    if (n < 0 && !out.empty()) out.pop_back();  // the terminating zero
    return out;
}
#endif

bool write_atomically(const std::string& folder, const std::string& text) {
    std::string path = folder + "TavelinSetup.record.json";
    std::string tmp = path + ".tmp";
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, tmp.c_str(), -1, nullptr, 0);
    std::wstring wtmp(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, tmp.c_str(), -1, wtmp.data(), n);
    n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wpath(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wpath.data(), n);
    FILE* f = _wfopen(wtmp.c_str(), L"wb");
#else
    FILE* f = std::fopen(tmp.c_str(), "wb");
#endif
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
#ifdef _WIN32
    return ok && MoveFileExW(wtmp.c_str(), wpath.c_str(), MOVEFILE_REPLACE_EXISTING);
#else
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    json record = json::object();
    json args = json::array();
    json env = json::object();
    std::string folder;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int n = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 1; i < n; ++i) args.push_back(narrow(wargv[i]));
    wchar_t cwd[MAX_PATH * 4];
    DWORD len = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
    record["cwd"] = narrow(cwd, static_cast<int>(len));
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        std::string entry = narrow(p);
        std::size_t eq = entry.find('=', 1);  // "=C:=C:\..." entries begin with "="
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    wchar_t self[MAX_PATH * 4];
    DWORD self_len = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::string me = narrow(self, static_cast<int>(self_len));
    folder = me.substr(0, me.find_last_of("\\/") + 1);
#else
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    char cwd[PATH_MAX];
    record["cwd"] = getcwd(cwd, sizeof cwd) ? cwd : "";
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    char self[PATH_MAX];
    ssize_t self_len = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string me = self_len > 0 ? std::string(self, static_cast<std::size_t>(self_len)) : std::string(argv[0]);
    folder = me.substr(0, me.find_last_of('/') + 1);
#endif
    record["args"] = args;
    record["env"] = env;
    return write_atomically(folder, record.dump(2, ' ', false, json::error_handler_t::replace)) ? 0 : 1;
}
