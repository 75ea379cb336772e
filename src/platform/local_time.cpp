/*
 * Converts between the machine's wall clock and UTC instants, relying on local_offset_at for the
 * offset in force at a given instant. The offset depends on the instant being sought, so
 * local_wall_to_utc guesses one, checks it and corrects it. The other functions find an instant
 * first and then attach the offset valid at that instant.
 */
#include "platform/local_time.h"

#include <algorithm>

#include "platform/clock.h"

namespace tavelin::platform {

using common::civil_day;
using common::date_time;
using common::floor_div;
using common::k_s_per_day;
using common::k_us_per_s;

std::int64_t local_wall_to_utc(std::int64_t t) {
    auto local = [](std::int64_t u) { return u + local_offset_at(u); };
    // Solve local(u) == t, preferring the earlier solution in a fold.
    std::int64_t a = local(t) - t;
    // First guess: the offset found by reading t as if it were UTC.
    std::int64_t u1 = t - a;
    std::int64_t t1 = local(u1);
    std::int64_t b;
    if (t1 == t) {
        // The guess fits, but a fold may hold an earlier fit, so the offset of a day before is
        // tried too. If clocks go from +2 h to +1 h at 01:00 UTC, 02:30 first gives 01:30 UTC,
        // then 00:30 UTC, which is returned.
        std::int64_t u2 = u1 - k_s_per_day;
        b = local(u2) - u2;
        if (a == b) return u1;
    } else {
        b = t1 - u1;
    }
    std::int64_t u2 = t - b;
    if (local(u2) == t) return u2;
    if (t1 == t) return u1;
    // Neither candidate reads back as t. If clocks go from +1 h to +2 h at 01:00 UTC, 02:30 gives
    // 00:30 and 01:30 UTC; the later one is kept and shows as 03:30.
    return std::max(u1, u2);  // in the gap
}

date_time to_machine_local(const date_time& t) {
    std::int64_t instant_us;
    if (t.offset_us) {
        instant_us = t.instant_us();
    } else {
        std::int64_t wall_s = floor_div(t.wall_us, k_us_per_s);
        // The solver works in whole seconds, so the microseconds are set aside and added back.
        instant_us = local_wall_to_utc(wall_s) * k_us_per_s + (t.wall_us - wall_s * k_us_per_s);
    }
    // Looked up from the instant, not from the input: a reading inside a gap comes out moved to a
    // time that exists.
    std::int64_t offset =
        static_cast<std::int64_t>(local_offset_at(floor_div(instant_us, k_us_per_s))) * k_us_per_s;
    return date_time{instant_us + offset, offset};
}

date_time now_local() {
    std::int64_t now = now_utc_us();
    std::int64_t offset = static_cast<std::int64_t>(local_offset_at(floor_div(now, k_us_per_s))) * k_us_per_s;
    return date_time{now + offset, offset};
}

civil_day local_today() { return now_local().day(); }

civil_day today_in(const common::zone_ptr& tz) { return tz ? common::to_zone(now_local(), *tz).day() : local_today(); }

}  // namespace tavelin::platform
