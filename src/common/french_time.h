// Durations and dates as the program writes them for a person, in French:
// the tray's windows and the page of what was sent say them the same way.
#pragma once

#include <string>

#include "common/time.h"

namespace tavelin::common {

// "2 h 05 min", "45 min".
std::string french_minutes(long long minutes);
// "11/03".
std::string french_day_month(civil_day day);
// "11/03/2025 à 12:00".
std::string french_date_time(const date_time& t);
// "mardi 11 mars 2025", "dimanche 1er mars 2026".
std::string french_long_day(civil_day day);

}  // namespace tavelin::common
