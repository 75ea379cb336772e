// The clock and the machine's own time zone.
#pragma once

#include <cstdint>

namespace tavelin::platform {

std::int64_t now_utc_us();
// UTC offset of the machine's local time at an instant, in seconds.
std::int32_t local_offset_at(std::int64_t utc_s);

}  // namespace tavelin::platform
