/*
 * Checks zone lookup, offset reckoning and the parsing of zone files and rule strings. Table rows
 * go through in_zone, which chains find_zone, parse_iso and to_zone into one string. The built-in
 * zones are also compared with the files under TAVELIN_TZDATA, a test that is skipped where those
 * are absent. Malformed input is expected to give a null zone or an empty optional.
 */
#include "common/convert.h"
#include "common/tz.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/json_form.h"
#include "common/text.h"
#include "platform/files.h"

namespace tavelin::common {
namespace {

// Failures come back as text, so a bad row shows up as a readable mismatch. The number at the end
// is the offset in minutes: 7200 seconds print as 120.
std::string in_zone(const char* zone_name, const char* utc) {
    auto zone = find_zone(zone_name);
    if (!zone) return "no zone";
    auto t = parse_iso(utc);
    if (!t) return "bad time";
    date_time local = to_zone(*t, *zone);
    return format_iso_local(local) + " " + std::to_string(*local.offset_us / k_us_per_s / 60);
}

// Expected values are those of the reference IANA implementation.
TEST(TimeZone, ConvertsWithTransitionsAndTheRuleString) {
    // The Sofia rows of 2025 stand one second before and exactly on each change. The New York rows
    // fall on the Saturdays before the changes of 12 March and 5 November 2090, so the old offset
    // still holds. The UTC row shows that an offset in the input is honoured: 22:30+05:00 is
    // 17:30.
    struct row { const char* zone; const char* utc; const char* local; };
    for (auto r : std::initializer_list<row>{
             {"Europe/Sofia", "2025-03-10T22:30:00+00:00", "2025-03-11T00:30:00 120"},
             {"Europe/Sofia", "2090-07-01T12:00:00+00:00", "2090-07-01T15:00:00 180"},  // past the listed transitions
             {"Europe/Sofia", "2090-12-01T12:00:00+00:00", "2090-12-01T14:00:00 120"},
             {"Europe/Sofia", "2025-03-30T00:59:59+00:00", "2025-03-30T02:59:59 120"},
             {"Europe/Sofia", "2025-03-30T01:00:00+00:00", "2025-03-30T04:00:00 180"},
             {"Europe/Sofia", "2025-10-26T00:59:59+00:00", "2025-10-26T03:59:59 180"},
             {"Europe/Sofia", "2025-10-26T01:00:00+00:00", "2025-10-26T03:00:00 120"},
             {"Australia/Sydney", "2090-01-01T00:00:00+00:00", "2090-01-01T11:00:00 660"},
             {"Australia/Sydney", "2090-07-01T00:00:00+00:00", "2090-07-01T10:00:00 600"},
             {"Australia/Sydney", "2090-04-01T15:59:59+00:00", "2090-04-02T02:59:59 660"},
             {"Australia/Sydney", "2090-04-01T16:00:00+00:00", "2090-04-02T02:00:00 600"},
             {"America/New_York", "2090-03-11T07:00:00+00:00", "2090-03-11T02:00:00 -300"},
             {"America/New_York", "2090-11-04T06:00:00+00:00", "2090-11-04T02:00:00 -240"},
             {"UTC", "2025-03-10T22:30:00+05:00", "2025-03-10T17:30:00 0"},
         })
        EXPECT_EQ(in_zone(r.zone, r.utc), r.local) << r.zone << " " << r.utc;
}

// Lookup is by exact name: wrong case, climbing paths and zone.tab, a table shipped beside the
// zones, all give null.
TEST(TimeZone, UnknownOrUnsafeNamesGiveNoZone) {
    for (const char* name : {"Mars/Olympus", "", "../zoneinfo/UTC", "/etc/passwd", "Europe/../UTC", "europe/sofia",
                             "zone.tab"})
        EXPECT_EQ(find_zone(name), nullptr) << name;
}

TEST(TimeZone, EveryBuiltInZoneReads) {
    auto names = zone_names();
    EXPECT_GT(names.size(), 400u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (auto name : names) {
        auto zone = find_zone(name);
        EXPECT_TRUE(zone && zone->name == name) << name;
    }
    EXPECT_EQ(zone_data_version().size(), 5u);  // "2025b"
}

TEST(TimeZone, BuiltInZonesReckonAsTheFilesTheyComeFrom) {
    // What the build left out of each file changes no offset, from 1850 to 2150.
    const std::filesystem::path tzdata = u8path(TAVELIN_TZDATA);
    // Sofia stands for the whole folder; once it is found, any other missing file fails the test
    // below.
    if (!std::filesystem::exists(tzdata / "Europe" / "Sofia")) GTEST_SKIP() << "no zone files at " << TAVELIN_TZDATA;
    int compared = 0;
    for (auto name : zone_names()) {
        auto bytes = platform::read_file(tzdata / u8path(name));
        ASSERT_TRUE(bytes) << name;
        auto original = parse_tzif(*bytes, std::string(name));
        auto built_in = find_zone(name);
        ASSERT_TRUE(original && built_in) << name;
        // The step is nine days plus 3607 seconds, so the time of day shifts from sample to
        // sample; each zone gets about 12,100 comparisons.
        for (std::int64_t t = -3786825600; t < 5680281600; t += 86400 * 9 + 3607) {
            ASSERT_EQ(utc_offset_at(*built_in, t), utc_offset_at(*original, t)) << name << " at " << t;
        }
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(zone_names().size()));
}

TEST(TimeZone, RuleStrings) {
    // Signs in a rule string are reversed: EET-2 is two hours east of UTC, +7200. EEST gives no
    // offset of its own and so takes one hour more, 10800.
    auto r = parse_zone_rule("EET-2EEST,M3.5.0/3,M10.5.0/4");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->std_offset, 7200);
    EXPECT_EQ(r->dst_offset, 10800);
    EXPECT_EQ(r->end.time_s, 4 * 3600);
    // Angle brackets let a name hold digits and signs; the 3 after them means three hours west.
    auto quoted = parse_zone_rule("<-03>3");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->std_offset, -3 * 3600);
    EXPECT_FALSE(quoted->has_dst);
    // J79 counts days of the year, and hour 24 is a valid change time.
    auto julian = parse_zone_rule("<+0330>-3:30<+0430>,J79/24,J263/24");
    ASSERT_TRUE(julian);
    EXPECT_EQ(julian->std_offset, 3 * 3600 + 1800);
    for (const char* bad : {"", "E", "EET", "EET-2EEST,M3.5.0", "EET-2EEST,M13.5.0,M10.5.0", "EET-2EEST,M3.5.0,M10.5.0x"})
        EXPECT_FALSE(parse_zone_rule(bad)) << bad;
}

TEST(TimeZone, BrokenFilesAreRejected) {
    EXPECT_EQ(parse_tzif("", "x"), nullptr);
    EXPECT_EQ(parse_tzif("TZif2", "x"), nullptr);
    // 5 + 15 + 24 bytes make a complete 44-byte header whose six counts are all 0xFFFFFFFF, far
    // more than the data that follows.
    std::string header = "TZif2" + std::string(15, '\0') + std::string(24, '\xff');
    EXPECT_EQ(parse_tzif(header, "x"), nullptr);
}

}  // namespace
}  // namespace tavelin::common
