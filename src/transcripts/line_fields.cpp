#include "transcripts/line_fields.h"

#include <algorithm>

#include "common/text.h"
#include "transcripts/json_scanner.h"

namespace tavelin::transcripts {

namespace {

void escaped_commit_ids(std::string_view raw, bool escaped, std::vector<std::string>& out);
std::int64_t escaped_line_count(std::string_view raw, bool escaped);

// Lines nested deeper than any JSON the program reads are dropped (the
// scanner gives up there); the handler's frames stop there too.
constexpr unsigned k_max_depth = common::MAX_JSON_DEPTH;
// The decoding space kept between lines, at most.
constexpr std::size_t k_scratch_kept = 1 << 20;

enum class frame {
    top, message, content_list, block, input, truthy_container,
    usage, cache_creation, server_tool_use, tool_use_result, patch_list, hunk, hunk_lines, other
};

enum class key_id {
    none, timestamp, cwd, type, is_sidechain, is_meta, is_compact_summary, message, role, content, text, name, input,
    skill, command, request_id, uuid, pr_url, tool_use_result, id, model, usage, input_tokens, output_tokens,
    cache_creation_input_tokens, cache_read_input_tokens, cache_creation, ephemeral_1h, server_tool_use,
    web_search_requests, speed, tool_use_id, file_path, structured_patch, std_out, lines
};

key_id key_of(frame f, std::string_view k) {
    switch (f) {
        case frame::top:
            if (k == "timestamp") return key_id::timestamp;
            if (k == "cwd") return key_id::cwd;
            if (k == "type") return key_id::type;
            if (k == "isSidechain") return key_id::is_sidechain;
            if (k == "isMeta") return key_id::is_meta;
            if (k == "isCompactSummary") return key_id::is_compact_summary;
            if (k == "message") return key_id::message;
            if (k == "requestId") return key_id::request_id;
            if (k == "uuid") return key_id::uuid;
            if (k == "prUrl") return key_id::pr_url;
            if (k == "toolUseResult") return key_id::tool_use_result;
            return key_id::none;
        case frame::message:
            if (k == "role") return key_id::role;
            if (k == "content") return key_id::content;
            if (k == "id") return key_id::id;
            if (k == "model") return key_id::model;
            if (k == "usage") return key_id::usage;
            return key_id::none;
        case frame::usage:
            if (k == "input_tokens") return key_id::input_tokens;
            if (k == "output_tokens") return key_id::output_tokens;
            if (k == "cache_creation_input_tokens") return key_id::cache_creation_input_tokens;
            if (k == "cache_read_input_tokens") return key_id::cache_read_input_tokens;
            if (k == "cache_creation") return key_id::cache_creation;
            if (k == "server_tool_use") return key_id::server_tool_use;
            if (k == "speed") return key_id::speed;
            return key_id::none;
        case frame::cache_creation: return k == "ephemeral_1h_input_tokens" ? key_id::ephemeral_1h : key_id::none;
        case frame::server_tool_use: return k == "web_search_requests" ? key_id::web_search_requests : key_id::none;
        case frame::tool_use_result:
            if (k == "type") return key_id::type;
            if (k == "filePath") return key_id::file_path;
            if (k == "content") return key_id::content;
            if (k == "structuredPatch") return key_id::structured_patch;
            if (k == "stdout") return key_id::std_out;
            return key_id::none;
        case frame::hunk: return k == "lines" ? key_id::lines : key_id::none;
        case frame::block:
            if (k == "type") return key_id::type;
            if (k == "text") return key_id::text;
            if (k == "name") return key_id::name;
            if (k == "input") return key_id::input;
            if (k == "tool_use_id") return key_id::tool_use_id;
            return key_id::none;
        case frame::input:
            if (k == "skill") return key_id::skill;
            if (k == "name") return key_id::name;
            if (k == "command") return key_id::command;
            return key_id::none;
        default: return key_id::none;
    }
}

// Turns the events of one line into line_fields, and tells the scanner which
// keys and strings it needs the text of (the others are only stepped over).
struct fields_handler {
    line_fields& out;
    bool& fallback;
    unsigned depth = 0;
    frame frames[k_max_depth + 2];
    key_id keys[k_max_depth + 2];  // pending key of each frame
    bool not_object = false;

    std::string block_type;
    maybe_text block_text;
    std::string block_name;
    bool block_input_object = false;
    std::optional<std::string> input_skill, input_name, input_command;
    key_id truthy_target = key_id::none;  // the isSidechain / isMeta read as a container
    maybe_text block_tool_use_id;
    bool seen_tool_result = false;  // the content list's first tool_result block is behind
    std::int64_t hunk_added = 0, hunk_removed = 0;

    fields_handler(line_fields& o, bool& fb) : out(o), fallback(fb) {}

    frame current() const { return depth ? frames[depth - 1] : frame::other; }
    key_id pending() const { return depth ? keys[depth - 1] : key_id::none; }
    key_id take_key() {
        if (!depth) return key_id::none;
        key_id k = keys[depth - 1];
        keys[depth - 1] = key_id::none;
        return k;
    }

    bool wants_key() const {
        switch (current()) {
            case frame::top:
            case frame::message:
            case frame::block:
            case frame::input:
            case frame::usage:
            case frame::cache_creation:
            case frame::server_tool_use:
            case frame::tool_use_result:
            case frame::hunk: return true;
            default: return false;
        }
    }
    void key(std::string_view k) { keys[depth - 1] = key_of(current(), k); }

    bool wants_value() const {
        switch (pending()) {
            case key_id::timestamp:
            case key_id::cwd:
            case key_id::type:
            case key_id::role:
            case key_id::content:
            case key_id::text:
            case key_id::name:
            case key_id::skill:
            case key_id::command:
            case key_id::request_id:
            case key_id::uuid:
            case key_id::pr_url:
            case key_id::id:
            case key_id::model:
            case key_id::speed:
            case key_id::tool_use_id:
            case key_id::file_path: return true;
            default: return false;
        }
    }

    // A shell's output and a created file's content can be long: they are
    // read as written, their escapes decoded only where a line needs it; a
    // patch line is wanted for its first character.
    bool wants_raw() const {
        frame f = current();
        if (f == frame::hunk_lines) return true;
        key_id k = pending();
        return f == frame::tool_use_result && (k == key_id::std_out || k == key_id::content);
    }
    bool raw_value(std::string_view raw, bool escaped) {
        frame f = current();
        key_id k = take_key();
        if (f == frame::hunk_lines) {
            char c = raw.empty() ? '\0' : raw[0];
            if (c == '\\') {
                std::string text;
                json_scanner<fields_handler>::decode(raw.data(), raw.data() + raw.size(), text);
                c = text.empty() ? '\0' : text[0];
            }
            if (c == '+') ++hunk_added;
            if (c == '-') ++hunk_removed;
        } else if (k == key_id::std_out) {
            out.result.commits.clear();
            escaped_commit_ids(raw, escaped, out.result.commits);
        } else if (k == key_id::content) {
            out.result.content_text = true;
            out.result.content_lines = escaped_line_count(raw, escaped);
        }
        return true;
    }

    void reset_message() {
        out.role_user = false;
        out.message_id.reset();
        out.model.reset();
        out.has_usage = false;
        out.usage = usage_figures{};
        reset_content();
    }
    void reset_result() {
        out.has_tool_use_result = false;
        out.result.type.clear();
        out.result.file_path.reset();
        out.result.content_text = false;
        out.result.content_lines = 0;
        reset_patch();
        out.result.commits.clear();
    }
    void reset_patch() {
        out.result.patch = false;
        out.result.added = out.result.removed = 0;
    }
    static void text_or_reset(maybe_text& slot, std::string_view text, bool is_string) {
        if (is_string)
            slot.assign(text);
        else
            slot.reset();
    }
    void reset_content() {
        out.content = line_fields::content_kind::none;
        out.content_string.clear();
        out.has_tool_result = false;
        out.has_text_block = false;
        out.text_blocks.clear();
        out.tool_uses.clear();
        out.first_tool_use_id.reset();
        seen_tool_result = false;
    }
    void reset_input() {
        input_skill.reset();
        input_name.reset();
        input_command.reset();
    }
    void set_flag(key_id k, bool value) {
        if (k == key_id::is_sidechain) out.sidechain = value;
        if (k == key_id::is_meta) out.meta = value;
        if (k == key_id::is_compact_summary) out.compact_summary = value;
    }
    // A text wanted as text; a non-text that is true-like needs the document.
    template <typename Slot>
    void text_slot(Slot& slot, std::string_view text, bool is_string, bool truthy) {
        if (!truthy)
            slot.reset();
        else if (is_string)
            slot = std::string(text);
        else
            fallback = true;
    }
    void text_slot(maybe_text& slot, std::string_view text, bool is_string, bool truthy) {
        if (!truthy)
            slot.reset();
        else if (is_string)
            slot.assign(text);
        else
            fallback = true;
    }

    // A string, number or literal.
    bool value(std::string_view text, bool is_string, bool truthy) {
        if (depth == 0) {
            not_object = true;
            return false;
        }
        frame f = current();
        key_id k = take_key();
        if (k == key_id::none) return true;  // a member the reader does not use, or a list's element
        switch (f) {
            case frame::top:
                switch (k) {
                    case key_id::timestamp:
                        if (is_string)
                            out.timestamp.assign(text);
                        else
                            out.timestamp.reset();
                        break;
                    case key_id::cwd: text_slot(out.cwd, text, is_string, truthy); break;
                    case key_id::type: out.type = is_string ? std::string(text) : std::string(); break;
                    case key_id::is_sidechain:
                    case key_id::is_meta:
                    case key_id::is_compact_summary: set_flag(k, truthy); break;
                    case key_id::message: reset_message(); break;
                    case key_id::request_id: text_or_reset(out.request_id, text, is_string); break;
                    case key_id::uuid: text_or_reset(out.uuid, text, is_string); break;
                    case key_id::pr_url: text_or_reset(out.pr_url, text, is_string); break;
                    case key_id::tool_use_result: reset_result(); break;
                    default: break;
                }
                break;
            case frame::message:
                if (k == key_id::id) text_or_reset(out.message_id, text, is_string);
                if (k == key_id::model) text_or_reset(out.model, text, is_string);
                if (k == key_id::usage) {
                    out.has_usage = false;
                    out.usage = usage_figures{};
                }
                if (k == key_id::role) out.role_user = is_string && text == "user";
                if (k == key_id::content) {
                    reset_content();
                    if (is_string) {
                        out.content = line_fields::content_kind::string;
                        out.content_string.assign(text);
                    }
                }
                break;
            case frame::block:
                if (k == key_id::type) block_type = is_string ? std::string(text) : std::string("\x01");
                if (k == key_id::text) {
                    if (is_string)
                        block_text.assign(text);
                    else
                        block_text.reset();
                }
                if (k == key_id::name) {
                    std::optional<std::string> name;
                    text_slot(name, text, is_string, truthy);
                    block_name = name.value_or("");
                }
                if (k == key_id::input) block_input_object = false;
                if (k == key_id::tool_use_id) text_or_reset(block_tool_use_id, text, is_string);
                break;
            case frame::usage: {
                std::int64_t n = is_string ? 0 : figure_of(text);
                if (k == key_id::input_tokens) out.usage.input = n;
                if (k == key_id::output_tokens) out.usage.output = n;
                if (k == key_id::cache_creation_input_tokens) out.usage.cache_write = n;
                if (k == key_id::cache_read_input_tokens) out.usage.cache_read = n;
                if (k == key_id::cache_creation) out.usage.cache_write_1h = 0;
                if (k == key_id::server_tool_use) out.usage.web_search = 0;
                if (k == key_id::speed) out.usage.fast = is_string && text == "fast";
                break;
            }
            case frame::cache_creation:
                if (k == key_id::ephemeral_1h) out.usage.cache_write_1h = is_string ? 0 : figure_of(text);
                break;
            case frame::server_tool_use:
                if (k == key_id::web_search_requests) out.usage.web_search = is_string ? 0 : figure_of(text);
                break;
            case frame::tool_use_result:
                if (k == key_id::type) out.result.type = is_string ? std::string(text) : std::string();
                if (k == key_id::file_path) text_or_reset(out.result.file_path, text, is_string);
                // A text here came as written (raw_value): what is left is no text.
                if (k == key_id::content) {
                    out.result.content_text = false;
                    out.result.content_lines = 0;
                }
                if (k == key_id::structured_patch) reset_patch();
                if (k == key_id::std_out) out.result.commits.clear();
                break;
            case frame::hunk:
                if (k == key_id::lines) hunk_added = hunk_removed = 0;
                break;
            case frame::input:
                if (k == key_id::skill) text_slot(input_skill, text, is_string, truthy);
                if (k == key_id::name) text_slot(input_name, text, is_string, truthy);
                if (k == key_id::command) text_slot(input_command, text, is_string, truthy);
                break;
            default: break;
        }
        return true;
    }

    // A container begins: entered (its contents are reported), skipped (they
    // do not matter) or refused (the line is not an object).
    scan_entry start(bool object) {
        if (depth == 0) {
            if (!object) {
                not_object = true;
                return scan_entry::refuse;
            }
            frames[0] = frame::top;
            keys[0] = key_id::none;
            depth = 1;
            return scan_entry::enter;
        }
        frame f = current();
        key_id k = take_key();
        // A member the reader does not use is stepped over; lists' elements have no key.
        if (k == key_id::none && f != frame::content_list && f != frame::patch_list) return scan_entry::skip;
        frame next = frame::other;
        switch (f) {
            case frame::top:
                if (k == key_id::message) {
                    reset_message();
                    if (object) next = frame::message;
                } else if (k == key_id::is_sidechain || k == key_id::is_meta || k == key_id::is_compact_summary) {
                    truthy_target = k;
                    next = frame::truthy_container;
                } else if (k == key_id::timestamp) {
                    out.timestamp.reset();
                } else if (k == key_id::type) {
                    out.type.clear();
                } else if (k == key_id::cwd) {
                    fallback = true;  // a container as cwd: rare, the document settles its text
                } else if (k == key_id::request_id) {
                    out.request_id.reset();
                } else if (k == key_id::uuid) {
                    out.uuid.reset();
                } else if (k == key_id::pr_url) {
                    out.pr_url.reset();
                } else if (k == key_id::tool_use_result) {
                    reset_result();
                    out.has_tool_use_result = object;
                    if (object) next = frame::tool_use_result;
                }
                break;
            case frame::message:
                if (k == key_id::id) out.message_id.reset();
                if (k == key_id::model) out.model.reset();
                if (k == key_id::usage) {
                    out.usage = usage_figures{};
                    out.has_usage = object;
                    if (object) next = frame::usage;
                }
                if (k == key_id::role) out.role_user = false;
                if (k == key_id::content) {
                    reset_content();
                    if (!object) {
                        out.content = line_fields::content_kind::list;
                        next = frame::content_list;
                    }
                }
                break;
            case frame::content_list:
                if (object) {
                    block_type.clear();
                    block_text.reset();
                    block_name.clear();
                    block_input_object = false;
                    block_tool_use_id.reset();
                    reset_input();
                    next = frame::block;
                }
                break;
            case frame::block:
                if (k == key_id::type) block_type.assign(1, '\x01');
                if (k == key_id::text) block_text.reset();
                if (k == key_id::name) fallback = true;
                if (k == key_id::input) {
                    block_input_object = object;
                    reset_input();
                    if (object) next = frame::input;
                }
                if (k == key_id::tool_use_id) block_tool_use_id.reset();
                break;
            case frame::usage:
                switch (k) {
                    case key_id::input_tokens: out.usage.input = 0; break;
                    case key_id::output_tokens: out.usage.output = 0; break;
                    case key_id::cache_creation_input_tokens: out.usage.cache_write = 0; break;
                    case key_id::cache_read_input_tokens: out.usage.cache_read = 0; break;
                    case key_id::speed: out.usage.fast = false; break;
                    case key_id::cache_creation:
                        out.usage.cache_write_1h = 0;
                        if (object) next = frame::cache_creation;
                        break;
                    case key_id::server_tool_use:
                        out.usage.web_search = 0;
                        if (object) next = frame::server_tool_use;
                        break;
                    default: break;
                }
                break;
            case frame::cache_creation:
                if (k == key_id::ephemeral_1h) out.usage.cache_write_1h = 0;
                break;
            case frame::server_tool_use:
                if (k == key_id::web_search_requests) out.usage.web_search = 0;
                break;
            case frame::tool_use_result:
                switch (k) {
                    case key_id::type: out.result.type.clear(); break;
                    case key_id::file_path: out.result.file_path.reset(); break;
                    case key_id::content:
                        out.result.content_text = false;
                        out.result.content_lines = 0;
                        break;
                    case key_id::std_out: out.result.commits.clear(); break;
                    case key_id::structured_patch:
                        reset_patch();
                        if (!object) next = frame::patch_list;
                        break;
                    default: break;
                }
                break;
            case frame::patch_list:
                if (object) {
                    hunk_added = hunk_removed = 0;
                    next = frame::hunk;
                }
                break;
            case frame::hunk:
                if (k == key_id::lines) {
                    hunk_added = hunk_removed = 0;
                    if (!object) next = frame::hunk_lines;
                }
                break;
            case frame::input:
                if (k == key_id::skill || k == key_id::name || k == key_id::command) fallback = true;
                break;
            default: break;
        }
        if (next == frame::other) return scan_entry::skip;
        frames[depth] = next;
        keys[depth] = key_id::none;
        ++depth;
        return scan_entry::enter;
    }

    void end(std::size_t count) {
        frame f = current();
        --depth;
        if (f == frame::truthy_container) set_flag(truthy_target, count > 0);
        if (f == frame::patch_list) out.result.patch = count > 0;
        if (f == frame::hunk) {
            out.result.added += hunk_added;
            out.result.removed += hunk_removed;
        }
        if (f != frame::block) return;
        if (block_type == "tool_result") {
            if (!seen_tool_result) out.first_tool_use_id = block_tool_use_id;
            seen_tool_result = true;
            out.has_tool_result = true;
        } else if (block_type == "text" && block_text) {
            if (out.has_text_block) out.text_blocks.push_back('\n');
            out.text_blocks += *block_text;
            out.has_text_block = true;
        } else if (block_type == "tool_use") {
            tool_use_block b;
            b.name = block_name;
            if (block_input_object) b.skill = input_skill ? input_skill : input_name ? input_name : input_command;
            out.tool_uses.push_back(std::move(b));
        }
    }
};

}  // namespace

namespace {

void repair(std::string& s) {
    if (!common::is_valid_utf8(s)) s = common::replace_invalid_utf8(s);
}

}  // namespace

void repair_texts(line_fields& f) {
    if (f.cwd && !common::is_valid_utf8(*f.cwd)) f.cwd.assign(common::replace_invalid_utf8(*f.cwd));
    repair(f.content_string);
    repair(f.text_blocks);
    for (auto& use : f.tool_uses) {
        repair(use.name);
        if (use.skill) repair(*use.skill);
    }
}

void clear_fields(line_fields& f) {
    f.cwd.reset();
    f.timestamp.reset();
    f.type.clear();
    f.sidechain = f.meta = f.compact_summary = f.role_user = false;
    f.content = line_fields::content_kind::none;
    f.content_string.clear();
    f.has_tool_result = f.has_text_block = false;
    f.text_blocks.clear();
    f.tool_uses.clear();
    f.request_id.reset();
    f.uuid.reset();
    f.pr_url.reset();
    f.message_id.reset();
    f.model.reset();
    f.has_usage = false;
    f.usage = usage_figures{};
    f.first_tool_use_id.reset();
    f.has_tool_use_result = false;
    f.result.type.clear();
    f.result.file_path.reset();
    f.result.content_text = f.result.patch = false;
    f.result.content_lines = f.result.added = f.result.removed = 0;
    f.result.commits.clear();
}

std::int64_t figure_of(std::string_view n) {
    if (n.empty() || n.size() > 13) return 0;
    std::int64_t v = 0;
    for (char c : n) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v <= MAX_FIGURE ? v : 0;
}

std::int64_t count_lines(std::string_view text) {
    if (text.empty()) return 0;
    auto breaks = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
    return breaks + (text.back() == '\n' ? 0 : 1);
}

namespace {

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The id of a line of git's summary, "[branch 1a2b3c4] " or "[detached HEAD
// 1a2b3c4] ", with " (root-commit)" after the branch for a first commit.
std::optional<std::string_view> commit_of(std::string_view line) {
    if (line.empty() || line[0] != '[') return std::nullopt;
    auto tail = [&](std::size_t i) -> std::optional<std::string_view> {
        constexpr std::string_view root = " (root-commit)";
        for (bool with_root : {true, false}) {
            std::size_t j = i;
            if (with_root) {
                if (line.compare(j, root.size(), root) != 0) continue;
                j += root.size();
            }
            if (j >= line.size() || line[j] != ' ') continue;
            std::size_t h = ++j;
            while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || (line[j] >= 'a' && line[j] <= 'f'))) ++j;
            if (j - h < 7 || j - h > 40 || line.compare(j, 2, "] ") != 0) continue;
            return line.substr(h, j - h);
        }
        return std::nullopt;
    };
    std::size_t run = 1;
    while (run < line.size() && line[run] != ']' && !ascii_space(line[run])) ++run;
    if (run > 1)
        if (auto id = tail(run)) return id;
    constexpr std::string_view detached = "detached HEAD";
    if (line.compare(1, detached.size(), detached) == 0) return tail(1 + detached.size());
    return std::nullopt;
}

}  // namespace

namespace {

// Calls on_part for each piece of a JSON string body between its escaped line
// breaks ("\n", "\u000a"), saying whether the piece holds another escape.
template <typename F>
void escaped_lines(std::string_view raw, F on_part) {
    std::size_t start = 0, i = 0;
    bool other = false;
    while (i < raw.size()) {
        const char* at = find_byte(raw.data() + i, raw.data() + raw.size(), '\\');
        if (at == raw.data() + raw.size()) break;
        std::size_t j = static_cast<std::size_t>(at - raw.data());
        char e = j + 1 < raw.size() ? raw[j + 1] : '\0';
        std::size_t length = e == 'u' ? 6 : 2;
        bool line_break = e == 'n' || (e == 'u' && j + 6 <= raw.size() && hex4(raw.data() + j + 2) == '\n');
        if (line_break) {
            on_part(raw.substr(start, j - start), other, false);
            start = j + length;
            other = false;
        } else {
            other = true;
        }
        i = j + length;
    }
    on_part(raw.substr(std::min(start, raw.size())), other, true);
}

void escaped_commit_ids(std::string_view raw, bool escaped, std::vector<std::string>& out) {
    if (!escaped) return commit_ids(raw, out);
    std::string text;
    escaped_lines(raw, [&](std::string_view part, bool other, bool) {
        if (part.empty() || (part[0] != '[' && part[0] != '\\')) return;
        if (!other) {
            commit_ids(part, out);
            return;
        }
        json_scanner<fields_handler>::decode(part.data(), part.data() + part.size(), text);
        commit_ids(text, out);
    });
}

std::int64_t escaped_line_count(std::string_view raw, bool escaped) {
    if (!escaped) return count_lines(raw);
    if (raw.empty()) return 0;
    std::int64_t breaks = 0;
    bool ends_with_break = false;
    escaped_lines(raw, [&](std::string_view part, bool, bool last) {
        if (!last) ++breaks;
        if (last) ends_with_break = part.empty();
    });
    return breaks + (ends_with_break ? 0 : 1);
}

}  // namespace

void commit_ids(std::string_view text, std::vector<std::string>& out) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (auto id = commit_of(line)) out.emplace_back(*id);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
}

parse_outcome extract_fields_fast(std::string_view line, line_fields& out, bool& fallback) {
    clear_fields(out);
    fallback = false;
    fields_handler handler(out, fallback);
    // Kept from line to line: every line's cwd has its backslashes escaped,
    // and a fresh string for each cost an allocation a line.
    thread_local std::string scratch;
    json_scanner<fields_handler> scanner(line.data(), line.size(), handler, scratch);
    bool ok = scanner.document();
    if (scratch.capacity() > k_scratch_kept) std::string().swap(scratch);  // a huge text's memory goes with it
    if (handler.not_object) return parse_outcome::not_object;
    return ok ? parse_outcome::ok : parse_outcome::invalid;
}

void fields_from_document(const json& obj, line_fields& out) {
    clear_fields(out);
    auto text_of = [](const json& v) -> std::optional<std::string> {
        if (!common::truthy(v)) return std::nullopt;
        return common::as_text(v);
    };
    if (auto cwd = text_of(common::member(obj, "cwd"))) out.cwd.assign(*cwd);
    const json& ts = common::member(obj, "timestamp");
    if (ts.is_string()) out.timestamp.assign(ts.get_ref<const std::string&>());
    const json& type = common::member(obj, "type");
    if (type.is_string()) out.type = type.get<std::string>();
    out.sidechain = common::truthy_member(obj, "isSidechain");
    out.meta = common::truthy_member(obj, "isMeta");
    out.compact_summary = common::truthy_member(obj, "isCompactSummary");
    auto text_member = [](maybe_text& slot, const json& object, const char* key) {
        const json& v = common::member(object, key);
        if (v.is_string()) slot.assign(v.get_ref<const std::string&>());
    };
    auto figure = [](const json& v) -> std::int64_t {
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            return n <= static_cast<std::uint64_t>(MAX_FIGURE) ? static_cast<std::int64_t>(n) : 0;
        }
        if (v.is_number_integer()) {
            auto n = v.get<std::int64_t>();
            return n >= 0 && n <= MAX_FIGURE ? n : 0;
        }
        return 0;
    };
    text_member(out.request_id, obj, "requestId");
    text_member(out.uuid, obj, "uuid");
    text_member(out.pr_url, obj, "prUrl");
    const json& message = common::member(obj, "message");
    text_member(out.message_id, message, "id");
    text_member(out.model, message, "model");
    const json& usage = common::member(message, "usage");
    if (usage.is_object()) {
        out.has_usage = true;
        out.usage.input = figure(common::member(usage, "input_tokens"));
        out.usage.output = figure(common::member(usage, "output_tokens"));
        out.usage.cache_write = figure(common::member(usage, "cache_creation_input_tokens"));
        out.usage.cache_read = figure(common::member(usage, "cache_read_input_tokens"));
        out.usage.cache_write_1h = figure(common::member(common::member(usage, "cache_creation"), "ephemeral_1h_input_tokens"));
        out.usage.web_search = figure(common::member(common::member(usage, "server_tool_use"), "web_search_requests"));
        const json& speed = common::member(usage, "speed");
        out.usage.fast = speed.is_string() && speed.get_ref<const std::string&>() == "fast";
    }
    const json& result = common::member(obj, "toolUseResult");
    if (result.is_object()) {
        out.has_tool_use_result = true;
        const json& type = common::member(result, "type");
        if (type.is_string()) out.result.type = type.get<std::string>();
        text_member(out.result.file_path, result, "filePath");
        const json& content = common::member(result, "content");
        if (content.is_string()) {
            out.result.content_text = true;
            out.result.content_lines = count_lines(content.get_ref<const std::string&>());
        }
        const json& patch = common::member(result, "structuredPatch");
        if (patch.is_array()) {
            out.result.patch = !patch.empty();
            for (const json& hunk : patch) {
                const json& lines = common::member(hunk, "lines");
                if (!lines.is_array()) continue;
                for (const json& l : lines) {
                    if (!l.is_string() || l.get_ref<const std::string&>().empty()) continue;
                    char c = l.get_ref<const std::string&>()[0];
                    if (c == '+') ++out.result.added;
                    if (c == '-') ++out.result.removed;
                }
            }
        }
        const json& std_out = common::member(result, "stdout");
        if (std_out.is_string()) commit_ids(std_out.get_ref<const std::string&>(), out.result.commits);
    }
    const json& role = common::member(message, "role");
    out.role_user = role.is_string() && role.get<std::string>() == "user";
    const json& content = common::member(message, "content");
    if (content.is_string()) {
        out.content = line_fields::content_kind::string;
        out.content_string = content.get<std::string>();
    } else if (content.is_array()) {
        out.content = line_fields::content_kind::list;
        for (const json& b : content) {
            if (!b.is_object()) continue;
            const json& bt = common::member(b, "type");
            std::string block_type = bt.is_string() ? bt.get<std::string>() : "\x01";
            if (block_type == "tool_result") {
                if (!out.has_tool_result) text_member(out.first_tool_use_id, b, "tool_use_id");
                out.has_tool_result = true;
            } else if (block_type == "text") {
                const json& t = common::member(b, "text");
                if (!t.is_string()) continue;
                if (out.has_text_block) out.text_blocks.push_back('\n');
                out.text_blocks += t.get<std::string>();
                out.has_text_block = true;
            } else if (block_type == "tool_use") {
                tool_use_block use;
                use.name = text_of(common::member(b, "name")).value_or("");
                const json& input = common::member(b, "input");
                if (input.is_object()) {
                    for (const char* k : {"skill", "name", "command"}) {
                        if (auto v = text_of(common::member(input, k))) {
                            use.skill = v;
                            break;
                        }
                    }
                }
                out.tool_uses.push_back(std::move(use));
            }
        }
    }
}

parse_outcome extract_fields_document(std::string_view raw, line_fields& out) {
    std::string valid;
    std::string_view line = raw;
    if (!common::is_valid_utf8(raw)) {
        valid = common::replace_invalid_utf8(raw);
        line = valid;
    }
    // In a transcript line a byte-order mark is an error; a line nested too
    // deep is dropped, as the streaming extractor drops it.
    std::optional<json> doc = common::parse_json(line, false);
    if (!doc) {
        auto fixed = replace_lone_surrogates(line);
        if (!fixed) return parse_outcome::invalid;
        doc = common::parse_json(*fixed, false);
        if (!doc) return parse_outcome::invalid;
    }
    if (!doc->is_object()) return parse_outcome::not_object;
    fields_from_document(*doc, out);
    return parse_outcome::ok;
}

std::optional<std::string> replace_lone_surrogates(std::string_view s) {
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    auto unit_at = [&](std::size_t i) { return i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u' ? hex4(s.data() + i + 2) : -1; };
    for (std::size_t i = 0; i + 5 < s.size(); ++i) {
        if (s[i] != '\\') continue;
        if (s[i + 1] != 'u') {
            ++i;  // the escaped character: "\\u" is not an escape of a code unit
            continue;
        }
        int unit = unit_at(i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            i += 5;
            continue;
        }
        int next = unit_at(i + 6);
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            i += 11;
            continue;
        }
        out.append(s.substr(copied, i - copied));
        out += "\\ufffd";
        copied = i + 6;
        changed = true;
        i += 5;
    }
    if (!changed) return std::nullopt;
    out.append(s.substr(copied));
    return out;
}

}  // namespace tavelin::transcripts
