#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// A server's text in a log line: its first 200 characters, whatever its
// size, each escaped whole.
TEST(Text, ShownTextIsTheEscapedStartOfAText) {
    const std::string many(7'000'000, 'x'), a199(199, 'a'), x199(199, 'x');
    std::string breaks(300, '\n'), escaped_breaks;
    for (int i = 0; i < 200; ++i) escaped_breaks.append("\\n");
    const struct {
        std::string in, out;
    } rows[] = {
        {"Acme é 😀", "Acme é 😀"},
        {"\u202e" + many, "\\u202e" + x199},
        {std::string(a199).append("\n").append(many), std::string(a199).append("\\n")},
        {breaks, escaped_breaks},
        {std::string("é").append(x199).append("\xFF"), "é" + x199},
    };
    for (const auto& r : rows) EXPECT_EQ(shown_text(r.in), r.out) << r.in.substr(0, 40);
}

}  // namespace
}  // namespace tavelin::common
