// The machine's own wall clock (file names of run logs, the age of queued
// days, the instants written into state files), as opposed to the configured
// zone in which report days are reckoned.
#pragma once

#include <cstdint>

#include "common/time.h"
#include "common/tz.h"

namespace tavelin::platform {

// The instant of a machine-local wall-clock reading; in a gap or a fold, the
// earlier reading of the two possible offsets wins.
std::int64_t local_wall_to_utc(std::int64_t wall_s);
// An aware value on the machine's wall clock; a naive one is taken as a
// machine-local reading and gets its offset.
common::date_time to_machine_local(const common::date_time& t);
common::date_time now_local();
common::civil_day local_today();
// Today in the zone where report days are reckoned, or on the machine's clock
// when there is none.
common::civil_day today_in(const common::zone_ptr& tz);

}  // namespace tavelin::platform
