#include "transcripts/line_fields.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text.h"

namespace tavelin::transcripts {

namespace {

// Lines nested deeper than any JSON the program reads are dropped; the limit
// also bounds the scanner's stack.
constexpr unsigned k_max_depth = common::MAX_JSON_DEPTH;

enum class frame { top, message, content_list, block, input, truthy_container, other };

enum class entry { enter, skip, refuse };

enum class key_id { none, timestamp, cwd, type, is_sidechain, is_meta, message, role, content, text, name, input, skill, command };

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

// Whether a JSON number is zero (a tiny one like 1e-400 reads as zero too).
bool number_is_zero(const char* s, std::size_t n) {
    bool nonzero_digit = false, exponent = false;
    for (std::size_t k = 0; k < n && !exponent; ++k) {
        exponent = s[k] == 'e' || s[k] == 'E';
        nonzero_digit = nonzero_digit || (s[k] >= '1' && s[k] <= '9');
    }
    if (!nonzero_digit || !exponent) return !nonzero_digit;
    return std::strtod(std::string(s, n).c_str(), nullptr) == 0.0;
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
    entry start(bool object) {
        if (depth == 0) {
            if (!object) {
                not_object = true;
                return entry::refuse;
            }
            frames[0] = frame::top;
            keys[0] = key_id::none;
            depth = 1;
            return entry::enter;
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
        if (next == frame::other) return entry::skip;
        frames[depth] = next;
        keys[depth] = key_id::none;
        ++depth;
        return entry::enter;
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

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at p, or -1.
int hex4(const char* p) {
    int v = 0;
    for (int k = 0; k < 4; ++k) {
        int h = hex_value(p[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// A strict reader of one JSON text, as the reference reader accepts it (NaN,
// Infinity and -Infinity included, lone surrogate escapes allowed), that
// decodes only the keys and strings the handler wants. The text ends with a
// NUL byte followed by at least 15 readable bytes.
class line_scanner {
public:
    line_scanner(const char* text, fields_handler& handler) : p_(text), h_(handler) {}

    bool document() {
        skip_ws();
        if (!value<false>()) return false;
        skip_ws();
        return *p_ == '\0';
    }

private:
    void skip_ws() {
        while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') ++p_;
    }

    bool literal(const char* word, std::size_t n) {
        if (std::strncmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    // Steps over a string whose opening quote is behind p_; false when it is
    // not valid (unterminated, a control character, a bad escape).
    bool skip_string(bool& escaped) {
        while (true) {
#if defined(__SSE2__)
            const char* base = p_;
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
            __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
            __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
            __m128i control = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))), _mm_setzero_si128());
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
            p_ = base + 16;
            // Every quote, backslash or control byte of the block, in order,
            // without reloading after each escape (text output is full of them).
            while (mask) {
                const char* at = base + __builtin_ctz(mask);
                if (*at == '"') {
                    p_ = at + 1;
                    return true;
                }
                if (*at != '\\') return false;  // a control character, or the end of the line
                escaped = true;
                const char* next = at + escape_length(at[1], at);
                if (next == at) return false;
                p_ = next;
                if (next >= base + 16) break;
                mask &= ~0u << (next - base);
            }
#else
            while (*p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            if (*p_ != '\\') return false;
            escaped = true;
            const char* next = p_ + escape_length(p_[1], p_);
            if (next == p_) return false;
            p_ = next;
#endif
        }
    }

    // Length of the escape whose backslash is at `at` (its letter is e), or 0.
    static std::size_t escape_length(char e, const char* at) {
        switch (e) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': return 2;
            case 'u': return hex4(at + 2) < 0 ? 0 : 6;
            default: return 0;
        }
    }

    // Decodes the escapes of a valid string body.
    void decode(const char* s, const char* e, std::string& out) {
        out.clear();
        while (s < e) {
            const char* bs = common::find_byte(s, e, '\\');
            out.append(s, bs);
            if (bs == e) break;
            char c = bs[1];
            s = bs + 2;
            switch (c) {
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp = static_cast<char32_t>(hex4(bs + 2));
                    s = bs + 6;
                    if (cp >= 0xD800 && cp <= 0xDBFF && s + 6 <= e && s[0] == '\\' && s[1] == 'u') {
                        int low = hex4(s + 2);
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
                            s += 6;
                        }
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
                    common::append_utf8(out, cp);
                    break;
                }
                default: out.push_back(c); break;  // '"', '\\' or '/'
            }
        }
    }

    // A string at p_ (on its opening quote); its text when wanted.
    bool string(bool want, std::string_view& text, bool& empty) {
        const char* start = ++p_;
        bool escaped = false;
        if (!skip_string(escaped)) return false;
        const char* stop = p_ - 1;
        empty = stop == start;
        if (!want) return true;
        if (!escaped) {
            text = std::string_view(start, static_cast<std::size_t>(stop - start));
        } else {
            decode(start, stop, scratch_);
            text = scratch_;
        }
        return true;
    }

    bool digits() {
        if (*p_ < '0' || *p_ > '9') return false;
        while (*p_ >= '0' && *p_ <= '9') ++p_;
        return true;
    }

    template <bool Quiet>
    bool number() {
        const char* s = p_;
        if (*p_ == '-') ++p_;
        if (*p_ == 'I') return literal("Infinity", 8) && (Quiet || h_.value({}, false, true));
        if (*p_ == '0')
            ++p_;
        else if (!digits())
            return false;
        if (*p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (*p_ == 'e' || *p_ == 'E') {
            ++p_;
            if (*p_ == '+' || *p_ == '-') ++p_;
            if (!digits()) return false;
        }
        return Quiet || h_.value({}, false, !number_is_zero(s, static_cast<std::size_t>(p_ - s)));
    }

    // A value. Quiet: only checked, nothing reported (a part of the line that
    // says nothing the reader uses).
    template <bool Quiet>
    bool value() {
        switch (*p_) {
            case '{': return container<Quiet, true>();
            case '[': return container<Quiet, false>();
            case '"': {
                std::string_view text;
                bool empty = false;
                if (!string(!Quiet && h_.wants_value(), text, empty)) return false;
                return Quiet || h_.value(text, true, !empty);
            }
            case 't': return literal("true", 4) && (Quiet || h_.value({}, false, true));
            case 'f': return literal("false", 5) && (Quiet || h_.value({}, false, false));
            case 'n': return literal("null", 4) && (Quiet || h_.value({}, false, false));
            case 'N': return literal("NaN", 3) && (Quiet || h_.value({}, false, true));
            default: return number<Quiet>();
        }
    }

    template <bool Quiet, bool Object>
    bool container() {
        if (++depth_ > k_max_depth) return false;
        bool ok;
        if (Quiet) {
            ok = members<true, Object>();
        } else {
            switch (h_.start(Object)) {
                case entry::refuse: return false;
                case entry::skip: ok = members<true, Object>(); break;
                default: ok = members<false, Object>(); break;
            }
        }
        --depth_;
        return ok;
    }

    // The members of an object or the elements of an array, from the opening
    // bracket to past the closing one.
    template <bool Quiet, bool Object>
    bool members() {
        const char close = Object ? '}' : ']';
        ++p_;
        skip_ws();
        std::size_t count = 0;
        if (*p_ != close) {
            while (true) {
                if (Object) {
                    if (*p_ != '"') return false;
                    std::string_view key;
                    bool empty = false;
                    bool want = !Quiet && h_.wants_key();
                    if (!string(want, key, empty)) return false;
                    if (want) h_.key(key);
                    skip_ws();
                    if (*p_ != ':') return false;
                    ++p_;
                    skip_ws();
                }
                if (!value<Quiet>()) return false;
                ++count;
                skip_ws();
                if (*p_ == ',') {
                    ++p_;
                    skip_ws();
                    continue;
                }
                if (*p_ != close) return false;
                break;
            }
        }
        ++p_;
        if (!Quiet) h_.end(count);
        return true;
    }

    const char* p_;
    fields_handler& h_;
    unsigned depth_ = 0;
    std::string scratch_;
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
    f.sidechain = f.meta = f.role_user = false;
    f.content = line_fields::content_kind::none;
    f.content_string.clear();
    f.has_tool_result = f.has_text_block = false;
    f.text_blocks.clear();
    f.tool_uses.clear();
}

parse_outcome extract_fields_fast(const char* line, line_fields& out, bool& fallback) {
    clear_fields(out);
    fallback = false;
    fields_handler handler(out, fallback);
    line_scanner scanner(line, handler);
    bool ok = scanner.document();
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
