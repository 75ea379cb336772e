#include "common/json_form.h"

#include <climits>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "common/convert.h"
#include "common/text.h"
#include "common/text_case.h"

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

namespace {

// Builds the value from the parser's events. The library's own builder looks
// every key up in its object before adding it, which makes an object of n
// members cost n² comparisons (a 5 MB answer took half a minute); here the
// members of a large object are found through a hash index instead. A key
// given twice keeps its first place and takes its last value, as the library
// does.
class record_builder : public nlohmann::json_sax<json> {
public:
    json result;
    bool too_deep = false;

    bool null() override { return place(json(nullptr)); }
    bool boolean(bool v) override { return place(json(v)); }
    bool number_integer(number_integer_t v) override { return place(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return place(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return place(json(v)); }
    bool string(string_t& v) override { return place(json(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(json::value_t::object); }
    bool start_array(std::size_t) override { return open(json::value_t::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool key(string_t& k) override {
        level& top = stack_.back();
        auto& members = static_cast<json::object_t::Container&>(top.value->get_ref<json::object_t&>());
        std::size_t at = find_member(top, members, k);
        if (at == members.size()) {
            if (!top.index.empty()) top.index.emplace(k, at);
            members.emplace_back(std::move(k), json());
            if (members.size() == INDEX_FROM) index_members(top, members);
        }
        slot_ = &members[at].second;
        return true;
    }

private:
    // Objects up to this size are searched member by member, which is
    // cheaper than hashing for the small objects that are most of them.
    static constexpr std::size_t INDEX_FROM = 16;

    struct level {
        json* value;
        std::unordered_map<std::string, std::size_t> index;  // key -> place, once the object is large
    };
    std::vector<level> stack_;
    json* slot_ = nullptr;  // where an object's next value goes

    static std::size_t find_member(const level& top, const json::object_t::Container& members, const std::string& k) {
        if (!top.index.empty()) {
            auto it = top.index.find(k);
            return it == top.index.end() ? members.size() : it->second;
        }
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].first == k) return i;
        return members.size();
    }

    static void index_members(level& top, const json::object_t::Container& members) {
        for (std::size_t i = 0; i < members.size(); ++i) top.index.emplace(members[i].first, i);
    }

    // Where the next value goes: the top level, an array's end, or the slot
    // of the key just read.
    json* target() {
        if (stack_.empty()) return &result;
        json* parent = stack_.back().value;
        if (parent->is_array()) {
            parent->get_ref<json::array_t&>().emplace_back();
            return &parent->get_ref<json::array_t&>().back();
        }
        return slot_;
    }

    bool place(json&& v) {
        *target() = std::move(v);
        return true;
    }

    bool open(json::value_t type) {
        if (stack_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
            too_deep = true;
            return false;
        }
        json* v = target();
        *v = json(type);
        stack_.push_back({v, {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }
};

}  // namespace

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
    // The parser itself does not recurse; a container too deep stops it and
    // makes the whole text unreadable.
    record_builder builder;
    if (!json::sax_parse(text.begin(), text.end(), &builder) || builder.too_deep) return std::nullopt;
    return std::move(builder.result);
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

bool answer_flag(const json& value) {
    if (value.is_string()) {
        std::string text = to_lower(trim(value.get_ref<const std::string&>()));
        if (text == "false" || text == "0") return false;
    }
    return truthy(value);
}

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

std::string shown(const json& value) { return escape_controls(cp_head(dump_line(value, false), 100)); }

}  // namespace tavelin::common
