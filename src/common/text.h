// UTF-8 text helpers. Every text of the program is UTF-8 in a std::string;
// lengths and cuts count code points, and white space follows Unicode so that
// French texts behave (U+00A0 and U+202F are white space). Case is in
// text_case.h; numbers, UTF-16 and paths in convert.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavelin::common {

// Decodes the code point at s[i] (s must be valid UTF-8) and advances i.
char32_t next_cp(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view s);
// Invalid byte sequences become U+FFFD, one per maximal invalid subpart, as the
// usual "decode with replacement" of UTF-8 does.
std::string replace_invalid_utf8(std::string_view s);

std::size_t cp_length(std::string_view s);
// The first n code points of s.
std::string_view cp_head(std::string_view s, std::size_t n);
// The last n code points of s.
std::string_view cp_tail(std::string_view s, std::size_t n);

bool is_space(char32_t cp);
std::string_view trim(std::string_view s);
// Every run of white space becomes one space, and the ends are trimmed.
std::string collapse_spaces(std::string_view s);
// The characters that no outside text shows as they are, in one list: logs
// and boxes escape them, the page of what was sent neutralises them, and a
// name or an address may not hold them.
//
// A control character: C0, DEL or C1.
bool is_control(char32_t cp);
// The Unicode line and paragraph separators, U+2028 and U+2029.
bool is_line_separator(char32_t cp);
// The format characters that reorder or hide the text around them: the
// Arabic letter mark U+061C, the zero-width space, joiners and direction
// marks U+200B-U+200F, the bidirectional embeddings and overrides
// U+202A-U+202E, the isolates U+2066-U+2069, and the byte-order mark U+FEFF.
bool is_format_mark(char32_t cp);
// Any of the three above.
bool is_unshown(char32_t cp);

// Outside text fit for one log line or a box: every character of the list
// above is written as an escape (\n, \r, \t, \x1b, \u2028, \u202e...), so
// that a text can neither start a line of its own nor make one read
// backwards. Invalid UTF-8 becomes U+FFFD.
std::string escape_controls(std::string_view s);

// The most of an outside text that one log line or box shows, in characters.
inline constexpr std::size_t SHOWN_CHARS = 200;
// Outside text (a server's answer or one of its texts) as a log line or a
// box shows it: its first SHOWN_CHARS characters, escaped as
// escape_controls does (an escape is never cut in two).
std::string shown_text(std::string_view s);

// The first white-space-separated word of s ("" when there is none).
std::string first_word(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace tavelin::common
