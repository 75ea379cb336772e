// Figures of the running process that the benchmarks report.
#pragma once

#include <cstdint>

namespace tavelin::platform {

// The most memory the process has held at once (peak resident set, or peak
// working set under Windows), in bytes; 0 when the system does not say.
std::int64_t peak_memory_bytes();

// The processor time the process has used so far, user and system, in
// microseconds.
std::int64_t process_cpu_us();

}  // namespace tavelin::platform
