// The members of one transcript line that the reader uses, taken out of the
// line's JSON. Two extractors give the same result: a streaming one, fast
// enough for gigabytes of transcripts, and one over a parsed document, used
// for the rare lines the first does not settle (and, in tests, to check it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"

namespace tavelin::transcripts {

// A text that may be absent, whose memory is kept from one line to the next.
struct maybe_text {
    std::string text;
    bool present = false;

    explicit operator bool() const { return present; }
    const std::string& operator*() const { return text; }
    std::string value_or(const std::string& fallback) const { return present ? text : fallback; }
    void assign(std::string_view v) {
        text.assign(v);
        present = true;
    }
    void reset() {
        text.clear();
        present = false;
    }
};

struct tool_use_block {
    std::string name;                  // the tool's name as text, "" when missing or empty
    std::optional<std::string> skill;  // input's first non-empty skill / name / command, as text
};

struct line_fields {
    maybe_text cwd;        // the line's cwd as text, when non-empty
    maybe_text timestamp;  // when it is a text
    std::string type;                      // "" when missing or not a text
    bool sidechain = false;
    bool meta = false;
    bool compact_summary = false;          // isCompactSummary: a summary the tool wrote, not typed
    bool role_user = false;                // message.role == "user"
    // message.content
    enum class content_kind { none, string, list } content = content_kind::none;
    std::string content_string;
    bool has_tool_result = false;      // a list element is an object of type "tool_result"
    bool has_text_block = false;       // ... of type "text" with a text member that is a text
    std::string text_blocks;           // those texts, joined with "\n"
    std::vector<tool_use_block> tool_uses;  // the list's "tool_use" objects, in order
};

// Invalid UTF-8 in the texts becomes U+FFFD, as reading the line with
// replacement would have made it: a replacement never turns a valid line
// into an invalid one, nor the reverse, so it can wait until a text is used.
void repair_texts(line_fields& f);

// Empties the fields, keeping the memory they hold for the next line.
void clear_fields(line_fields& f);

enum class parse_outcome { ok, not_object, invalid };

// Streaming extraction (transcripts/json_scanner.h). `line` may hold invalid
// UTF-8, which the texts then hold too (repair_texts puts U+FFFD in its place,
// for the lines whose texts are used); it must be followed by a NUL byte and
// at least 15 more readable bytes (the scanner reads ahead in 16-byte blocks).
// A NUL byte within the line makes it invalid. `fallback` is set when the
// line needs the document extractor.
parse_outcome extract_fields_fast(std::string_view line, line_fields& out, bool& fallback);

// Extraction over a parsed document (`line` may hold invalid UTF-8 too).
parse_outcome extract_fields_document(std::string_view line, line_fields& out);
void fields_from_document(const json& object, line_fields& out);

// Lone UTF-16 surrogate escapes, which no UTF-8 text can hold, become U+FFFD;
// no value when the line has none.
std::optional<std::string> replace_lone_surrogates(std::string_view line);

}  // namespace tavelin::transcripts
