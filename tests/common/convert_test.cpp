#include "common/convert.h"

#include <gtest/gtest.h>

#include <string>

namespace tavelin::common {
namespace {

TEST(Convert, ParseIntReadsDecimalWholeNumbers) {
    EXPECT_EQ(parse_int("150"), 150);
    EXPECT_EQ(parse_int(" -3 "), -3);
    EXPECT_EQ(parse_int("1_000"), 1000);
    for (const char* bad : {"", "abc", "1.5", "07:", "1__0", "_1", "+", "99999999999999999999"})
        EXPECT_FALSE(parse_int(bad).has_value()) << bad;
}

TEST(Convert, Utf16RoundTrip) {
    std::string s = "Réunion 😀";
    EXPECT_EQ(to_utf16(s).size(), 10u);
    EXPECT_EQ(from_utf16(to_utf16(s)), s);
    EXPECT_EQ(path_text(u8path(s)), s);
}

}  // namespace
}  // namespace tavelin::common
