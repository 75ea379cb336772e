#include "transcripts/line_fields.h"

#include "common/text.h"
#include "transcripts/json_scanner.h"

namespace tavelin::transcripts {

namespace {

// Lines nested deeper than any JSON the program reads are dropped (the
// scanner gives up there); the handler's frames stop there too.
constexpr unsigned k_max_depth = common::MAX_JSON_DEPTH;
// The decoding space kept between lines, at most.
constexpr std::size_t k_scratch_kept = 1 << 20;

enum class frame { top, message, content_list, block, input, truthy_container, other };

enum class key_id { none, timestamp, cwd, type, is_sidechain, is_meta, is_compact_summary, message, role, content, text, name, input, skill, command };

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
            return key_id::none;
        case frame::message:
            if (k == "role") return key_id::role;
            if (k == "content") return key_id::content;
            return key_id::none;
        case frame::block:
            if (k == "type") return key_id::type;
            if (k == "text") return key_id::text;
            if (k == "name") return key_id::name;
            if (k == "input") return key_id::input;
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
        frame f = current();
        return f == frame::top || f == frame::message || f == frame::block || f == frame::input;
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
            case key_id::command: return true;
            default: return false;
        }
    }

    void reset_message() {
        out.role_user = false;
        reset_content();
    }
    void reset_content() {
        out.content = line_fields::content_kind::none;
        out.content_string.clear();
        out.has_tool_result = false;
        out.has_text_block = false;
        out.text_blocks.clear();
        out.tool_uses.clear();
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
                    default: break;
                }
                break;
            case frame::message:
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
                }
                break;
            case frame::message:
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
        if (f != frame::block) return;
        if (block_type == "tool_result") {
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
    const json& message = common::member(obj, "message");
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
