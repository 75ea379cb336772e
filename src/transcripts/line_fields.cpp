#include "transcripts/line_fields.h"

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <cstdlib>
#include <cstring>

#include "common/text.h"

namespace tavelin::transcripts {

namespace {

// Lines nested deeper than this are dropped, as the reference reader's
// recursion limit drops them; it also keeps the parser's stack bounded.
constexpr unsigned k_max_depth = 990;

enum class frame { top, message, content_list, block, input, truthy_container, other };

enum class key_id {
    none,
    timestamp,
    cwd,
    type,
    is_sidechain,
    is_meta,
    message,
    role,
    content,
    text,
    name,
    input,
    skill,
    command
};

key_id key_of(frame f, std::string_view k) {
    switch (f) {
        case frame::top:
            if (k == "timestamp") return key_id::timestamp;
            if (k == "cwd") return key_id::cwd;
            if (k == "type") return key_id::type;
            if (k == "isSidechain") return key_id::is_sidechain;
            if (k == "isMeta") return key_id::is_meta;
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

bool number_is_zero(const char* s, std::size_t n) {
    std::string text(s, n);
    return std::strtod(text.c_str(), nullptr) == 0.0;
}

// Streams the events of one line into line_fields.
struct fields_handler {
    line_fields& out;
    bool& fallback;
    unsigned depth = 0;
    std::vector<frame> frames;
    std::vector<key_id> keys;  // pending key of each frame
    bool not_object = false;

    // The block being read.
    std::string block_type;
    std::optional<std::string> block_text;
    std::string block_name;
    bool block_input_object = false;
    std::optional<std::string> input_skill, input_name, input_command;
    // The isSidechain / isMeta value being read as a container.
    key_id truthy_target = key_id::none;

    fields_handler(line_fields& o, bool& fb) : out(o), fallback(fb) {}

    frame current() const { return frames.empty() ? frame::other : frames.back(); }
    key_id take_key() {
        if (keys.empty()) return key_id::none;
        key_id k = keys.back();
        keys.back() = key_id::none;
        return k;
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

    void set_flag(key_id k, bool value) {
        if (k == key_id::is_sidechain) out.sidechain = value;
        if (k == key_id::is_meta) out.meta = value;
    }

    // A scalar value (string, or a non-string with its truthiness).
    bool scalar(const char* s, std::size_t n, bool is_string, bool truthy) {
        if (depth == 0) {
            not_object = true;
            return false;
        }
        frame f = current();
        key_id k = take_key();
        std::string_view text(s, n);
        switch (f) {
            case frame::top:
                switch (k) {
                    case key_id::timestamp:
                        out.timestamp = is_string ? std::optional<std::string>(std::string(text)) : std::nullopt;
                        break;
                    case key_id::cwd:
                        if (!truthy)
                            out.cwd.reset();
                        else if (is_string)
                            out.cwd = std::string(text);
                        else
                            fallback = true;
                        break;
                    case key_id::type: out.type = is_string ? std::string(text) : std::string(); break;
                    case key_id::is_sidechain:
                    case key_id::is_meta: set_flag(k, truthy); break;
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
                if (k == key_id::text) block_text = is_string ? std::optional<std::string>(std::string(text)) : std::nullopt;
                if (k == key_id::name) {
                    if (!truthy)
                        block_name.clear();
                    else if (is_string)
                        block_name.assign(text);
                    else
                        fallback = true;
                }
                if (k == key_id::input) block_input_object = false;
                break;
            case frame::input: {
                std::optional<std::string>* slot = k == key_id::skill  ? &input_skill
                                                   : k == key_id::name  ? &input_name
                                                   : k == key_id::command ? &input_command
                                                                         : nullptr;
                if (slot) {
                    if (!truthy)
                        slot->reset();
                    else if (is_string)
                        *slot = std::string(text);
                    else
                        fallback = true;
                }
                break;
            }
            default: break;
        }
        return true;
    }

    bool Null() { return scalar(nullptr, 0, false, false); }
    bool Bool(bool b) { return scalar(nullptr, 0, false, b); }
    bool Int(int i) { return scalar(nullptr, 0, false, i != 0); }
    bool Uint(unsigned i) { return scalar(nullptr, 0, false, i != 0); }
    bool Int64(int64_t i) { return scalar(nullptr, 0, false, i != 0); }
    bool Uint64(uint64_t i) { return scalar(nullptr, 0, false, i != 0); }
    bool Double(double d) { return scalar(nullptr, 0, false, d != 0.0); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return scalar(s, n, false, !number_is_zero(s, n)); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return scalar(s, n, true, n > 0); }

    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (!keys.empty()) keys.back() = key_of(current(), std::string_view(s, n));
        return true;
    }

    bool start(bool object) {
        if (++depth > k_max_depth) return false;
        if (depth == 1) {
            if (!object) {
                not_object = true;
                return false;
            }
            frames.push_back(frame::top);
            keys.push_back(key_id::none);
            return true;
        }
        frame f = current();
        key_id k = take_key();
        frame next = frame::other;
        switch (f) {
            case frame::top:
                if (k == key_id::message) {
                    reset_message();
                    if (object) next = frame::message;
                } else if (k == key_id::is_sidechain || k == key_id::is_meta) {
                    truthy_target = k;
                    next = frame::truthy_container;
                } else if (k == key_id::timestamp) {
                    out.timestamp.reset();
                } else if (k == key_id::type) {
                    out.type.clear();
                } else if (k == key_id::cwd) {
                    fallback = true;  // a container as cwd: rare, let the document settle its text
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
                    input_skill.reset();
                    input_name.reset();
                    input_command.reset();
                    next = frame::block;
                }
                break;
            case frame::block:
                if (k == key_id::type) block_type = "\x01";
                if (k == key_id::text) block_text.reset();
                if (k == key_id::name) fallback = true;
                if (k == key_id::input) {
                    block_input_object = object;
                    input_skill.reset();
                    input_name.reset();
                    input_command.reset();
                    if (object) next = frame::input;
                }
                break;
            case frame::input:
                if (k == key_id::skill || k == key_id::name || k == key_id::command) fallback = true;
                break;
            default: break;
        }
        frames.push_back(next);
        keys.push_back(key_id::none);
        return true;
    }

    bool end(rapidjson::SizeType count) {
        frame f = current();
        frames.pop_back();
        keys.pop_back();
        --depth;
        if (f == frame::truthy_container) set_flag(truthy_target, count > 0);
        if (f == frame::block) {
            if (block_type == "tool_result") {
                out.has_tool_result = true;
            } else if (block_type == "text" && block_text) {
                if (out.has_text_block) out.text_blocks.push_back('\n');
                out.text_blocks += *block_text;
                out.has_text_block = true;
            } else if (block_type == "tool_use") {
                tool_use_block b;
                b.name = block_name;
                if (block_input_object) {
                    if (input_skill)
                        b.skill = input_skill;
                    else if (input_name)
                        b.skill = input_name;
                    else if (input_command)
                        b.skill = input_command;
                }
                out.tool_uses.push_back(std::move(b));
            }
        }
        return true;
    }

    bool StartObject() { return start(true); }
    bool EndObject(rapidjson::SizeType n) { return end(n); }
    bool StartArray() { return start(false); }
    bool EndArray(rapidjson::SizeType n) { return end(n); }
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at s[i], or -1.
int escape_unit(std::string_view s, std::size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = hex_value(s[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

}  // namespace

parse_outcome extract_fields_fast(const char* line, line_fields& out, bool& fallback) {
    out = line_fields{};
    fallback = false;
    fields_handler handler(out, fallback);
    rapidjson::StringStream stream(line);
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseNanAndInfFlag;
    rapidjson::ParseResult r = reader.Parse<flags>(stream, handler);
    if (handler.not_object) return parse_outcome::not_object;
    if (r.IsError()) {
        if (r.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) fallback = true;
        return parse_outcome::invalid;
    }
    return parse_outcome::ok;
}

void fields_from_document(const json& obj, line_fields& out) {
    out = line_fields{};
    auto text_of = [](const json& v) -> std::optional<std::string> {
        if (!common::truthy(v)) return std::nullopt;
        return common::as_text(v);
    };
    out.cwd = text_of(common::member(obj, "cwd"));
    const json& ts = common::member(obj, "timestamp");
    if (ts.is_string()) out.timestamp = ts.get<std::string>();
    const json& type = common::member(obj, "type");
    if (type.is_string()) out.type = type.get<std::string>();
    out.sidechain = common::truthy_member(obj, "isSidechain");
    out.meta = common::truthy_member(obj, "isMeta");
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

parse_outcome extract_fields_document(std::string_view line, line_fields& out) {
    json doc = json::parse(line.begin(), line.end(), nullptr, false);
    if (doc.is_discarded()) {
        auto fixed = replace_lone_surrogates(line);
        if (!fixed) return parse_outcome::invalid;
        doc = json::parse(fixed->begin(), fixed->end(), nullptr, false);
        if (doc.is_discarded()) return parse_outcome::invalid;
    }
    if (!doc.is_object()) return parse_outcome::not_object;
    fields_from_document(doc, out);
    return parse_outcome::ok;
}

std::optional<std::string> replace_lone_surrogates(std::string_view s) {
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i + 5 < s.size(); ++i) {
        if (s[i] != '\\') continue;
        if (s[i + 1] != 'u') {
            ++i;  // skip the escaped character, so "\\u" is not read as an escape
            continue;
        }
        int unit = escape_unit(s, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            i += 5;
            continue;
        }
        bool paired = unit <= 0xDBFF && escape_unit(s, i + 6) >= 0xDC00 && escape_unit(s, i + 6) <= 0xDFFF;
        if (paired) {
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
