#include "common/convert.h"
#include "common/text.h"
#include "common/text_case.h"

#include <gtest/gtest.h>

namespace tavelin::common {
namespace {

TEST(Text, CountsAndCutsCodePoints) {
    std::string s = "é€😀a";
    EXPECT_EQ(cp_length(s), 4u);
    EXPECT_EQ(cp_head(s, 2), "é€");
    EXPECT_EQ(cp_head(s, 10), s);
    EXPECT_EQ(cp_tail(s, 2), "😀a");
    EXPECT_EQ(cp_tail(s, 0), "");
    EXPECT_EQ(cp_tail(s, 9), s);
}

TEST(Text, WhiteSpaceIsUnicode) {
    // No-break space, narrow no-break space, ideographic space, and the
    // separators that C's isspace does not know.
    EXPECT_EQ(trim("\u00A0\u202F Réunion\t\u3000\n"), "Réunion");
    EXPECT_EQ(collapse_spaces("  a \u00A0\u2028 b\x1c\x1f" "c  "), "a b c");
    EXPECT_EQ(collapse_spaces(" \t "), "");
    EXPECT_EQ(first_word("  review   the code"), "review");
    EXPECT_FALSE(is_space(0x200B));  // zero-width space is not white space
}

TEST(Text, LowerCaseFollowsUnicode) {
    struct row { const char* in; const char* out; };
    for (auto r : std::initializer_list<row>{
             {"ÉCOLE Ça", "école ça"},
             {"ΟΔΟΣ ΣΑ", "οδος σα"},  // final sigma at a word's end only
             {"İ", "i\u0307"},
             {"ABC-def", "abc-def"},
         })
        EXPECT_EQ(to_lower(r.in), r.out) << r.in;
}

TEST(Text, TitleCase) {
    struct row { const char* in; const char* out; };
    for (auto r : std::initializer_list<row>{
             {"jean dupont", "Jean Dupont"},
             {"JDUPONT", "Jdupont"},
             {"jean-luc", "Jean-Luc"},
             {"o'neil 2nd", "O'Neil 2Nd"},
             {"élodie ÉTIENNE", "Élodie Étienne"},
             {"ǆemal", "ǅemal"},
         })
        EXPECT_EQ(title_case(r.in), r.out) << r.in;
}

TEST(Text, InvalidUtf8IsReplacedPerMaximalSubpart) {
    EXPECT_TRUE(is_valid_utf8("plain é € 😀"));
    struct row { std::string in; std::string out; };
    for (const auto& r : std::vector<row>{
             {"a\xFF" "b", "a\uFFFD" "b"},
             {"\xE2\x82", "\uFFFD"},                 // truncated 3-byte sequence: one replacement
             {"\xE2\x82" "A", "\uFFFD" "A"},
             {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
             {"\xC0\xAF", "\uFFFD\uFFFD"},           // overlong
             {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
         }) {
        EXPECT_FALSE(is_valid_utf8(r.in));
        EXPECT_EQ(replace_invalid_utf8(r.in), r.out);
    }
}

TEST(Text, ParseIntReadsDecimalWholeNumbers) {
    EXPECT_EQ(parse_int("150"), 150);
    EXPECT_EQ(parse_int(" -3 "), -3);
    EXPECT_EQ(parse_int("1_000"), 1000);
    for (const char* bad : {"", "abc", "1.5", "07:", "1__0", "_1", "+", "99999999999999999999"})
        EXPECT_FALSE(parse_int(bad).has_value()) << bad;
}

TEST(Text, Utf16RoundTrip) {
    std::string s = "Réunion 😀";
    EXPECT_EQ(to_utf16(s).size(), 10u);
    EXPECT_EQ(from_utf16(to_utf16(s)), s);
    EXPECT_EQ(path_text(u8path(s)), s);
}

TEST(Text, EscapeControlsKeepsOutsideTextOnOneLine) {
    const std::pair<std::string, std::string> rows[] = {
        {"Acme/challenge-1 é € 😀 C:\\Users\\a", "Acme/challenge-1 é € 😀 C:\\Users\\a"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("\0\x01\x1b[31m\x7f", 8), "\\x00\\x01\\x1b[31m\\x7f"},
        {"\xC2\x85 \xE2\x80\xA8 \xE2\x80\xA9", "\\u0085 \\u2028 \\u2029"},  // NEL, line and paragraph separators
        {"\xC2\xA0\xC2\xA0", "\xC2\xA0\xC2\xA0"},                       // no-break spaces stay
        {"bad \xFF\n", "bad \xEF\xBF\xBD\\n"},
        // The marks that reorder or hide text, at both ends of each range;
        // their neighbours stay.
        {"envoi \u202eKO\u202c", "envoi \\u202eKO\\u202c"},
        {"\u061c\u200b\u200f\u202a\u2066\u2069\ufeff", "\\u061c\\u200b\\u200f\\u202a\\u2066\\u2069\\ufeff"},
        {"\u061b\u200a\u2010\u2029\u202f\u2065\u206a\ufefe", "\u061b\u200a\u2010\\u2029\u202f\u2065\u206a\ufefe"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(escape_controls(in), out) << in;
}

}  // namespace
}  // namespace tavelin::common
