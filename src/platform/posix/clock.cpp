/*
 * Reads the system clock in microseconds since the Unix epoch and asks the C library for the local
 * offset at a given second.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace tavelin::platform {

std::int64_t now_utc_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::int32_t local_offset_at(std::int64_t utc_s) {
    std::time_t t = static_cast<std::time_t>(utc_s);
    std::tm tm{};
    // An instant that cannot be broken down counts as UTC.
    if (!localtime_r(&t, &tm)) return 0;
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

}  // namespace tavelin::platform
