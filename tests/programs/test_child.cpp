// A child for the process tests. Its first argument picks what it does:
//   args A B ...          writes its other arguments to standard output as a JSON array
//   exit N OUT ERR        writes OUT and ERR to standard output and error, ends with status N
//   flood N               writes N bytes to standard error, then N to standard output
//   bytes HEX             writes the bytes HEX to standard output
//   record FILE NAME ...  writes {cwd, NAME's value, args} to FILE (whole, through a rename)
//   shortcut FILE         writes what the shortcut FILE holds as a JSON object
//   linger N              (Windows) starts a copy of itself that sleeps N seconds holding
//                         this process's standard error, as Wine starts its desktop
//                         process, then writes "fin" and ends
//   sleep N               sleeps N seconds
//   cmdline TEXT          (Windows) runs the command line TEXT as a deployment tool does
//                         (CreateProcess, the line as it stands, its standard handles
//                         passed on), waits for it and ends with its exit code
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include <nlohmann/json.hpp>

#include "common/convert.h"
#include "common/text.h"
#include "platform/env.h"
#include "platform/shell.h"

using namespace tavelin;

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::command_line(argc, argv);
    if (args.empty()) return 100;
    const std::string mode = args[0];
    if (mode == "args") {
        nlohmann::json a = std::vector<std::string>(args.begin() + 1, args.end());
        platform::write_stdout(a.dump());
        return 0;
    }
    if (mode == "exit" && args.size() == 4) {
        platform::write_stdout(args[2]);
        platform::write_stderr(args[3]);
        return std::stoi(args[1]);
    }
    if (mode == "flood" && args.size() == 2) {
        std::string block(static_cast<std::size_t>(std::stol(args[1])), 'x');
        platform::write_stderr(block);
        platform::write_stdout(block);
        return 0;
    }
    if (mode == "bytes" && args.size() == 2) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < args[1].size(); i += 2)
            bytes += static_cast<char>(std::stoi(args[1].substr(i, 2), nullptr, 16));
        platform::write_stdout(bytes);
        return 0;
    }
    if (mode == "record" && args.size() >= 3) {
        nlohmann::json r;
        r["cwd"] = common::path_text(std::filesystem::current_path());
        auto v = platform::get_env(args[2]);
        r["value"] = v ? nlohmann::json(*v) : nlohmann::json();
        r["args"] = std::vector<std::string>(args.begin() + 3, args.end());
        std::filesystem::path target = common::u8path(args[1]);
        std::filesystem::path tmp = target;
        tmp += ".tmp";
        {
            std::ofstream f(tmp, std::ios::binary);
            f << r.dump();
        }
        std::filesystem::rename(tmp, target);
        return 0;
    }
    if (mode == "shortcut" && args.size() == 2) {
        auto s = platform::read_shortcut(common::u8path(args[1]));
        if (!s) return 1;
        nlohmann::json r = {{"target", common::path_text(s->target)},
                            {"arguments", s->arguments},
                            {"icon", common::path_text(s->icon)},
                            {"icon_index", s->icon_index},
                            {"description", s->description}};
        platform::write_stdout(r.dump());
        return 0;
    }
    if (mode == "linger" && args.size() == 2) {
#ifdef _WIN32
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" sleep " + std::to_wstring(std::stoi(args[1]));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
            return 2;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
#endif
        platform::write_stdout("fin");
        return 0;
    }
    if (mode == "cmdline" && args.size() == 2) {
#ifdef _WIN32
        std::u16string text = common::to_utf16(args[1]);
        std::wstring line(text.begin(), text.end());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 101;
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 102;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return static_cast<int>(code);
#else
        return 100;
#endif
    }
    if (mode == "sleep" && args.size() == 2) {
        std::this_thread::sleep_for(std::chrono::seconds(std::stoi(args[1])));
        return 0;
    }
    return 100;
}
