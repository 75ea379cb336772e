#include "platform/process_stats.h"

#include <windows.h>
// After windows.h: psapi.h needs its types. With _WIN32_WINNT at Windows 7 or
// later, GetProcessMemoryInfo is kernel32's K32GetProcessMemoryInfo, so no
// extra DLL is needed.
#include <psapi.h>

namespace tavelin::platform {

std::int64_t peak_memory_bytes() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return 0;
    return static_cast<std::int64_t>(pmc.PeakWorkingSetSize);
}

std::int64_t process_cpu_us() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& f) {
        return static_cast<std::int64_t>((static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10;  // 100-nanosecond units
}

}  // namespace tavelin::platform
