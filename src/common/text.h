// UTF-8 text helpers. Every text of the program is UTF-8 in a std::string;
// lengths and cuts count code points, and white space, lower case and title
// case follow Unicode so that French texts behave ("É" lower-cases to "é",
// U+00A0 and U+202F are white space).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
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
// Outside text fit for one log line or a box: every control character (C0,
// DEL, C1) and the Unicode line and paragraph separators are written as an
// escape (\n, \r, \t, \x1b, \u2028...), so that a text cannot start a line
// of its own. Invalid UTF-8 becomes U+FFFD.
std::string escape_controls(std::string_view s);

// The first white-space-separated word of s ("" when there is none).
std::string first_word(std::string_view s);

std::string to_lower(std::string_view s);
// Upper-cases (title-cases) every letter that begins the text or follows a
// character that is not a cased letter; lower-cases every other letter.
std::string title_case(std::string_view s);

// The first byte c in [p, end), or end: memchr, sixteen bytes at a time on
// every system (the Windows C runtime's goes byte by byte).
const char* find_byte(const char* p, const char* end, char c);
// The first line feed or carriage return in [p, end), or end; as find_byte.
const char* find_line_end(const char* p, const char* end);

// The first place in [p, end) where the four bytes of `word` start, or end.
const char* find_word4(const char* p, const char* end, const char word[4]);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// A whole number written in decimal, as the configuration and the server
// write them: surrounding white space, an optional sign, digits (single
// underscores between digits allowed). No value for anything else.
std::optional<long long> parse_int(std::string_view s);

// UTF-16 at the Windows edges.
std::u16string to_utf16(std::string_view s);
std::string from_utf16(std::u16string_view s);

// Paths: UTF-8 text in, UTF-8 text out, whatever the platform's native form.
std::filesystem::path u8path(std::string_view s);
std::string path_text(const std::filesystem::path& p);

}  // namespace tavelin::common
