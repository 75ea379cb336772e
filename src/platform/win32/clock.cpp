#include "platform/clock.h"

#include <windows.h>

#include <chrono>

namespace tavelin::platform {

namespace {

constexpr std::int64_t k_filetime_epoch_s = 11644473600LL;  // 1601-01-01 to 1970-01-01

SYSTEMTIME system_time_of(std::int64_t unix_s) {
    ULARGE_INTEGER u;
    u.QuadPart = static_cast<ULONGLONG>((unix_s + k_filetime_epoch_s) * 10000000LL);
    FILETIME ft{u.LowPart, u.HighPart};
    SYSTEMTIME st{};
    FileTimeToSystemTime(&ft, &st);
    return st;
}

std::int64_t unix_of(const SYSTEMTIME& st) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return 0;
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    return static_cast<std::int64_t>(u.QuadPart / 10000000ULL) - k_filetime_epoch_s;
}

}  // namespace

std::int64_t now_utc_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::int32_t local_offset_at(std::int64_t utc_s) {
    // The Ex form knows the rules of past years; older systems (and Wine)
    // lack it, and the plain form then serves.
    using to_local_ex = BOOL(WINAPI*)(const DYNAMIC_TIME_ZONE_INFORMATION*, const SYSTEMTIME*, LPSYSTEMTIME);
    static const auto ex = reinterpret_cast<to_local_ex>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SystemTimeToTzSpecificLocalTimeEx")));
    SYSTEMTIME utc = system_time_of(utc_s), local{};
    DYNAMIC_TIME_ZONE_INFORMATION dtzi{};
    bool ok = ex && GetDynamicTimeZoneInformation(&dtzi) != TIME_ZONE_ID_INVALID && ex(&dtzi, &utc, &local);
    if (!ok && !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
    return static_cast<std::int32_t>(unix_of(local) - utc_s);
}

}  // namespace tavelin::platform
