// The program's records are ordered JSON objects whose keys are the wire and
// file keys, so that what is built is what is sent. This header holds the two
// written forms (the one-line form of state files and wire bodies, and the
// indented form of config.json), the parser and the tolerant readers. Files
// are read and written through platform/files.h.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavelin {
using json = nlohmann::ordered_json;
}

namespace tavelin::common {

// One line: ", " between members and elements, ": " after keys, no final line
// break. With ascii, every non-ASCII character is a \u escape (a character
// beyond U+FFFF as a surrogate pair), so the text is pure ASCII.
std::string dump_line(const json& value, bool ascii = true);

// Indented by two spaces, non-ASCII characters kept, lines joined by
// `line_end`, no line end after the last line.
std::string dump_indented(const json& value, std::string_view line_end = "\r\n");

// Arrays and objects nested deeper than this make a JSON text unreadable, as
// the reference reader's recursion limit does. Writing, copying or comparing
// a value recurses once per level: the limit keeps a value read from a file
// or the network from exhausting the stack (990 levels take a fifth of the
// 2 MB of a Windows thread).
inline constexpr int MAX_JSON_DEPTH = 990;

// Parses JSON text; no value when it is not valid JSON (a NUL byte anywhere
// included) or is nested deeper than MAX_JSON_DEPTH. A leading UTF-8 byte-order mark is skipped only when
// `allow_bom` is set (otherwise it makes the text invalid).
std::optional<json> parse_json(std::string_view text, bool allow_bom);

// Truth as the records use it: present and not false, null, 0, "", [] or {}.
bool truthy(const json& value);
bool truthy_member(const json& object, const char* key);
// Truth of a flag in a server's answer or the version manifest: as truthy,
// and a text that says "false" or "0" (any case, white space around) is
// false too. The program's own records keep the rule above.
bool answer_flag(const json& value);
// A member of an object, or null when the value is no object or lacks it.
const json& member(const json& object, const char* key);
// A value as text: a string is itself, anything else its one-line JSON form
// with non-ASCII kept.
std::string as_text(const json& value);
// As as_text, with null as the empty text.
std::string text_of(const json& value);
// The value when it is truthy, otherwise the fallback.
json or_else(const json& value, json fallback);
// The member when the object has it (whatever its value), otherwise the fallback.
json get_or(const json& object, const char* key, json fallback);

// A number truncated toward zero (an unsigned one beyond the range as the
// largest); no value for anything else, a float beyond the range included.
std::optional<long long> truncated_number(const json& value);
// As truncated_number, and a text that holds a whole decimal number.
std::optional<long long> whole_number(const json& value);
// The start of a value for a message: the first 100 characters of its
// one-line form, non-ASCII kept, control characters escaped.
std::string shown(const json& value);

}  // namespace tavelin::common
