/*
 * Checks the reading of days and ISO 8601 times and the writing of them back as text. Rows go
 * through parse_iso and then format_iso_local, so one expected string covers both directions. The
 * offset is compared apart, because the formatted wall time doesn't show it.
 */
#include "common/time.h"

#include <gtest/gtest.h>

namespace tavelin::common {
namespace {

TEST(Time, DaysRoundTrip) {
    auto d = parse_day("2024-02-29");
    ASSERT_TRUE(d);
    EXPECT_EQ(format_day(*d), "2024-02-29");
    EXPECT_EQ(format_day(add_days(*d, 1)), "2024-03-01");
    // Crosses the leap day and a year's end: 29 days back from 29 February is 31 January, and 31
    // more is 31 December.
    EXPECT_EQ(format_day(add_days(*d, -60)), "2023-12-31");
    // Stricter than parse_iso, which accepts the form without dashes.
    for (const char* bad : {"2025-02-29", "2025-13-01", "20250101", "2025-1-01", "2025-01-01 ", "x"})
        EXPECT_FALSE(parse_day(bad)) << bad;
}

TEST(Time, IsoReading) {
    // No offset_min means the text gave no offset, which is distinct from an offset of 0.
    struct row { const char* in; const char* wall; std::optional<std::int64_t> offset_min; };
    // Digits past the sixth are cut, not rounded: .1234567 gives .123456. Date and time may each
    // be with or without separators, as in 20250310T22:30.
    for (auto r : std::initializer_list<row>{
             {"2025-03-10T22:30:00+00:00", "2025-03-10T22:30:00", 0},
             {"2025-03-10 22:30", "2025-03-10T22:30:00", std::nullopt},
             {"2025-03-10", "2025-03-10T00:00:00", std::nullopt},
             {"20250310", "2025-03-10T00:00:00", std::nullopt},
             {"20250310T223000", "2025-03-10T22:30:00", std::nullopt},
             {"2025-03-10T2230", "2025-03-10T22:30:00", std::nullopt},
             {"2025-03-10T22", "2025-03-10T22:00:00", std::nullopt},
             {"2025-03-10T22:30:00.1234567", "2025-03-10T22:30:00.123456", std::nullopt},
             {"2025-03-10T22:30:00,5", "2025-03-10T22:30:00.500000", std::nullopt},
             {"2025-03-10T22:30:00.123+02", "2025-03-10T22:30:00.123000", 120},
             {"2025-03-10T22:30:00+0530", "2025-03-10T22:30:00", 330},
             {"2025-03-10T22:30:00-05:00", "2025-03-10T22:30:00", -300},
             {"2025-03-10T22:30:00-00:00", "2025-03-10T22:30:00", 0},
             {"20250310T22:30", "2025-03-10T22:30:00", std::nullopt},
         }) {
        auto t = parse_iso(r.in);
        ASSERT_TRUE(t) << r.in;
        EXPECT_EQ(format_iso_local(*t), r.wall) << r.in;
        // Makes the dereference of offset_us below valid for rows that expect an offset.
        ASSERT_EQ(t->offset_us.has_value(), r.offset_min.has_value()) << r.in;
        if (r.offset_min) {
            // For +0530, 330 minutes are 19800 seconds, scaled to microseconds.
            EXPECT_EQ(*t->offset_us, *r.offset_min * 60 * k_us_per_s) << r.in;
        }
    }
    // Separators can't be mixed inside the time (2230:00), Z is refused in either case, and
    // neither hour 24 nor second 60 is carried over.
    for (const char* bad : {"", "2025-03-10T22:30:00z", "2025-03-10T24:00:00", "2025-03-10T22:30:00.", "2025-03-1",
                            "2025-3-10", "2025-03-10T22:30:60", "2025-03-10T22:30:00+24:00", "2025-03-10T1",
                            "2025-03-10T22:3", " 2025-03-10", "2025-03-10 ", "0000-01-01", "2025-02-29",
                            "2025-03-10T22:30:00+1", "2025-03-10T2230:00", "2025-03-10T22:30:00Z"})
        EXPECT_FALSE(parse_iso(bad)) << bad;
}

TEST(Time, Formats) {
    // The fraction has leading zeros, so 250 microseconds must come back as .000250 and not .250.
    auto t = parse_iso("2025-03-10T07:05:09.000250");
    ASSERT_TRUE(t);
    EXPECT_EQ(format_hm(*t), "07:05");
    EXPECT_EQ(format_log_stamp(*t), "2025-03-10 07:05:09");
    EXPECT_EQ(format_iso_local(*t), "2025-03-10T07:05:09.000250");
    EXPECT_EQ(format_day(t->day()), "2025-03-10");
}

}  // namespace
}  // namespace tavelin::common
