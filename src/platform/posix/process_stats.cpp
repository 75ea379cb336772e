#include "platform/process_stats.h"

#include <sys/resource.h>

namespace tavelin::platform {

std::int64_t peak_memory_bytes() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    return static_cast<std::int64_t>(u.ru_maxrss) * 1024;  // Linux counts kilobytes
}

std::int64_t process_cpu_us() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    auto us = [](const timeval& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_usec; };
    return us(u.ru_utime) + us(u.ru_stime);
}

}  // namespace tavelin::platform
