#include "common/json_form.h"

#include <climits>
#include <cmath>
#include <limits>

#include "common/text.h"

namespace tavelin::common {

namespace {

const char* const k_hex = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(k_hex[(unit >> shift) & 0xF]);
}

void append_string(std::string& out, std::string_view s, bool ascii) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            switch (b) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (b < 0x20 || (ascii && b == 0x7F))
                        append_u_escape(out, b);
                    else
                        out.push_back(static_cast<char>(b));
            }
            continue;
        }
        std::size_t start = i;
        char32_t cp = next_cp(s, i);
        if (!ascii) {
            out.append(s.substr(start, i - start));
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u_escape(out, 0xD800 + (cp >> 10));
            append_u_escape(out, 0xDC00 + (cp & 0x3FF));
        } else {
            append_u_escape(out, cp);
        }
    }
    out.push_back('"');
}

void append_scalar(std::string& out, const json& v, bool ascii) {
    switch (v.type()) {
        case json::value_t::string: append_string(out, v.get_ref<const std::string&>(), ascii); break;
        case json::value_t::number_float: {
            double d = v.get<double>();
            if (d != d)
                out += "NaN";
            else if (d == std::numeric_limits<double>::infinity())
                out += "Infinity";
            else if (d == -std::numeric_limits<double>::infinity())
                out += "-Infinity";
            else
                out += v.dump();
            break;
        }
        default: out += v.dump(); break;
    }
}

void dump_line_into(std::string& out, const json& v, bool ascii) {
    if (v.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            if (!first) out += ", ";
            first = false;
            append_string(out, key, ascii);
            out += ": ";
            dump_line_into(out, item, ascii);
        }
        out.push_back('}');
    } else if (v.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ", ";
            first = false;
            dump_line_into(out, item, ascii);
        }
        out.push_back(']');
    } else {
        append_scalar(out, v, ascii);
    }
}

void dump_indented_into(std::string& out, const json& v, int depth, std::string_view nl) {
    auto indent = [&](int d) { out.append(static_cast<std::size_t>(2 * d), ' '); };
    if ((v.is_object() || v.is_array()) && !v.empty()) {
        bool object = v.is_object();
        out.push_back(object ? '{' : '[');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out.push_back(',');
            first = false;
            out.append(nl);
            indent(depth + 1);
            if (object) {
                append_string(out, it.key(), false);
                out += ": ";
            }
            dump_indented_into(out, it.value(), depth + 1, nl);
        }
        out.append(nl);
        indent(depth);
        out.push_back(object ? '}' : ']');
    } else {
        dump_line_into(out, v, false);
    }
}

}  // namespace

std::string dump_line(const json& value, bool ascii) {
    std::string out;
    dump_line_into(out, value, ascii);
    return out;
}

std::string dump_indented(const json& value, std::string_view line_end) {
    std::string out;
    dump_indented_into(out, value, 0, line_end);
    return out;
}

std::optional<json> parse_json(std::string_view text, bool allow_bom) {
    // The parser would skip a byte-order mark on its own; where the file form
    // has none, a mark makes the text invalid.
    if (starts_with(text, "\xEF\xBB\xBF")) {
        if (!allow_bom) return std::nullopt;
        text.remove_prefix(3);
    }
    // No JSON text holds a NUL byte, but the parser stops at one as at the
    // end of the text, which would make "{...}\0garbage" valid.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // The parser itself does not recurse; a container too deep is dropped
    // unbuilt and makes the whole text unreadable.
    bool too_deep = false;
    json::parser_callback_t within_depth = [&](int depth, json::parse_event_t event, json&) {
        if (depth < MAX_JSON_DEPTH ||
            (event != json::parse_event_t::object_start && event != json::parse_event_t::array_start))
            return true;
        too_deep = true;
        return false;
    };
    json value = json::parse(text.begin(), text.end(), within_depth, false);
    if (too_deep || value.is_discarded()) return std::nullopt;
    return value;
}

bool truthy(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return false;
        case json::value_t::boolean: return v.get<bool>();
        case json::value_t::number_integer: return v.get<std::int64_t>() != 0;
        case json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
        case json::value_t::number_float: return v.get<double>() != 0.0;
        case json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object: return !v.empty();
        default: return false;
    }
}

const json& member(const json& object, const char* key) {
    static const json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

bool truthy_member(const json& object, const char* key) { return truthy(member(object, key)); }

std::string as_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    return dump_line(value, false);
}

std::string text_of(const json& value) { return value.is_null() ? "" : as_text(value); }

json or_else(const json& value, json fallback) { return truthy(value) ? value : std::move(fallback); }

json get_or(const json& object, const char* key, json fallback) {
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end()) return *it;
    }
    return fallback;
}

std::optional<long long> truncated_number(const json& v) {
    // An unsigned number is an integer too: it must be looked at first.
    if (v.is_number_unsigned()) {
        auto u = v.get<unsigned long long>();
        return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        double d = std::trunc(v.get<double>());
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<long long>(d);
    }
    return std::nullopt;
}

std::optional<long long> whole_number(const json& v) {
    if (auto n = truncated_number(v)) return n;
    if (v.is_string()) return parse_int(v.get_ref<const std::string&>());
    return std::nullopt;
}

std::string shown(const json& value) { return std::string(cp_head(dump_line(value, false), 100)); }

}  // namespace tavelin::common
