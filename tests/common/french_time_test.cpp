#include "common/french_time.h"

#include <gtest/gtest.h>

namespace tavelin::common {
namespace {

TEST(FrenchTime, DurationsAndDates) {
    const struct {
        long long minutes;
        const char* text;
    } durations[] = {{0, "0 min"}, {59, "59 min"}, {60, "1 h 00 min"}, {135, "2 h 15 min"}, {605, "10 h 05 min"}};
    for (const auto& d : durations) EXPECT_EQ(french_minutes(d.minutes), d.text) << d.minutes;

    // The first of a month is "1er"; the other days their number.
    const struct {
        const char* day;
        const char* text;
    } days[] = {{"2026-03-01", "dimanche 1er mars 2026"},
                {"2026-03-02", "lundi 2 mars 2026"},
                {"2025-03-11", "mardi 11 mars 2025"},
                {"2024-02-29", "jeudi 29 février 2024"},
                {"2025-08-01", "vendredi 1er août 2025"}};
    for (const auto& d : days) EXPECT_EQ(french_long_day(*parse_day(d.day)), d.text) << d.day;

    EXPECT_EQ(french_day_month(*parse_day("2025-03-01")), "01/03");
    EXPECT_EQ(french_date_time(*parse_iso("2025-03-01T09:05:59")), "01/03/2025 à 09:05");
}

}  // namespace
}  // namespace tavelin::common
