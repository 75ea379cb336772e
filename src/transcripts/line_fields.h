// The members of one transcript line that the reader uses, taken out of the
// line's JSON. Two extractors give the same result: a streaming one, fast
// enough for gigabytes of transcripts, and one over a parsed document, used
// for the rare lines the first does not settle (and, in tests, to check it).
#pragma once

#include <cstdint>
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
    const std::string* operator->() const { return &text; }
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

// The token counts of an assistant line's message.usage. A count is a JSON
// integer from 0 to MAX_FIGURE; anything else counts 0.
inline constexpr std::int64_t MAX_FIGURE = 1000000000000;  // 10^12
struct usage_figures {
    std::int64_t input = 0;         // input_tokens
    std::int64_t output = 0;        // output_tokens
    std::int64_t cache_write = 0;   // cache_creation_input_tokens
    std::int64_t cache_write_1h = 0;  // cache_creation.ephemeral_1h_input_tokens, as written
    std::int64_t cache_read = 0;    // cache_read_input_tokens
    std::int64_t web_search = 0;    // server_tool_use.web_search_requests
    bool fast = false;              // speed "fast"
};

// What a tool's result (toolUseResult, an object) tells of the work it did.
struct tool_result_fields {
    std::string type;        // "" when missing or not a text
    maybe_text file_path;    // filePath, when a text
    bool content_text = false;  // content is a text
    std::int64_t content_lines = 0;
    bool patch = false;         // structuredPatch is a list with an element
    std::int64_t added = 0, removed = 0;  // its lines beginning with "+" and "-"
    std::vector<std::string> commits;  // the ids of git's summary lines in stdout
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

    // What the line cost and produced.
    maybe_text request_id;     // requestId, when a text
    maybe_text uuid;           // uuid, when a text
    maybe_text pr_url;         // prUrl, when a text
    maybe_text message_id;     // message.id, when a text
    maybe_text model;          // message.model, when a text
    bool has_usage = false;    // message.usage is an object
    usage_figures usage;
    maybe_text first_tool_use_id;  // tool_use_id of the content list's first tool_result block, when a text
    bool has_tool_use_result = false;  // toolUseResult is an object
    tool_result_fields result;
};

// A JSON number's text as a count: digits only (no sign, fraction or
// exponent), at most MAX_FIGURE; otherwise 0.
std::int64_t figure_of(std::string_view number_text);
// The ids of the lines of git's commit summary ("[main 1a2b3c4] Message").
void commit_ids(std::string_view text, std::vector<std::string>& out);
// The number of lines of a text: 0 for "", else its line breaks, plus one
// when it does not end with one.
std::int64_t count_lines(std::string_view text);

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
