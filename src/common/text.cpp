#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavelin::common {

namespace {

struct cp_range {
    char32_t first;
    char32_t last;
};
struct cp_mapping {
    char32_t cp;
    char32_t to[3];
};

#include "common/unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const cp_range (&table)[N], char32_t cp) {
    auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                               [](char32_t c, const cp_range& r) { return c < r.first; });
    return it != std::begin(table) && cp <= (it - 1)->last;
}

template <std::size_t N>
const cp_mapping* find_mapping(const cp_mapping (&table)[N], char32_t cp) {
    auto it = std::lower_bound(std::begin(table), std::end(table), cp,
                               [](const cp_mapping& m, char32_t c) { return m.cp < c; });
    return (it != std::end(table) && it->cp == cp) ? it : nullptr;
}

bool is_cased(char32_t cp) { return in_ranges(k_cased, cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(k_case_ignorable, cp); }

std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(next_cp(s, i));
    return out;
}

std::string encode(const std::u32string& s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s) append_utf8(out, cp);
    return out;
}

void append_mapping(std::u32string& out, const cp_mapping* m, char32_t cp) {
    if (!m) {
        out.push_back(cp);
        return;
    }
    for (char32_t c : m->to)
        if (c) out.push_back(c);
}

// Capital sigma lower-cases to the final form at the end of a word.
char32_t lower_sigma(const std::u32string& s, std::size_t i) {
    std::size_t j = i;
    char32_t c = 0;
    bool seen = false;
    while (j > 0) {
        c = s[--j];
        if (!is_case_ignorable(c)) {
            seen = true;
            break;
        }
    }
    bool final_sigma = seen && is_cased(c);
    if (final_sigma) {
        for (j = i + 1; j < s.size(); ++j) {
            c = s[j];
            if (!is_case_ignorable(c)) break;
        }
        final_sigma = j == s.size() || !is_cased(c);
    }
    return final_sigma ? 0x3C2 : 0x3C3;
}

void lower_at(const std::u32string& s, std::size_t i, std::u32string& out) {
    char32_t cp = s[i];
    if (cp == 0x3A3) {
        out.push_back(lower_sigma(s, i));
        return;
    }
    append_mapping(out, find_mapping(k_lower, cp), cp);
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

char32_t next_cp(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = b & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Length of the valid sequence at s[i], or 0 with `bad` set to the length of
// the maximal invalid subpart to replace.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = at(i);
    if (b < 0x80) return 1;
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    std::size_t k = i + 1;
    for (int n = 0; n < need; ++n, ++k) {
        if (k >= s.size() || at(k) < lo || at(k) > hi) {
            bad = k - i;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return k - i;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII, the common case of transcripts, sixteen bytes at a time.
#if defined(__SSE2__)
        while (i + 16 <= s.size()) {
            int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)));
            if (high) {
                i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
                break;
            }
            i += 16;
        }
#endif
        while (i + 8 <= s.size()) {
            std::uint64_t w;
            std::copy_n(s.data() + i, 8, reinterpret_cast<char*>(&w));
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= s.size()) break;
        std::size_t bad = 0;
        std::size_t n = valid_sequence(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t bad = 0;
        std::size_t n = valid_sequence(s, i, bad);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

std::size_t cp_length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view cp_head(std::string_view s, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == n) return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

std::string_view cp_tail(std::string_view s, std::size_t n) {
    if (n == 0) return s.substr(s.size());
    std::size_t count = 0;
    for (std::size_t i = s.size(); i-- > 0;) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (++count == n) return s.substr(i);
        }
    }
    return s;
}

bool is_space(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F);
    return in_ranges(k_space, cp);
}

namespace {

// Byte length of the white-space code point at s[i], or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    std::size_t j = i;
    char32_t cp = next_cp(s, j);
    return is_space(cp) ? j - i : 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t n = space_at(s, b);
        if (!n) break;
        b += n;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (!space_at(s, start)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::string escape_controls(std::string_view s) {
    std::string valid;
    if (!is_valid_utf8(s)) {
        valid = replace_invalid_utf8(s);
        s = valid;
    }
    std::string out;
    out.reserve(s.size());
    char buf[12];
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t cp = next_cp(s, i);
        if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp < 0x20 || cp == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
            out += buf;
        } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    return out;
}

std::string collapse_spaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool pending = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = space_at(s, i);
        if (n) {
            pending = true;
            i += n;
            continue;
        }
        if (pending && !out.empty()) out.push_back(' ');
        pending = false;
        std::size_t j = i;
        next_cp(s, j);
        out.append(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string first_word(std::string_view s) {
    s = trim(s);
    for (std::size_t i = 0; i < s.size();) {
        if (space_at(s, i)) return std::string(s.substr(0, i));
        next_cp(s, i);
    }
    return std::string(s);
}

std::string to_lower(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::u32string in = decode(s), out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) lower_at(in, i, out);
    return encode(out);
}

std::string title_case(std::string_view s) {
    std::u32string in = decode(s), out;
    out.reserve(in.size());
    bool previous_is_cased = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (previous_is_cased)
            lower_at(in, i, out);
        else
            append_mapping(out, find_mapping(k_title, cp), cp);
        previous_is_cased = is_cased(cp);
    }
    return encode(out);
}

const char* find_byte(const char* p, const char* end, char c) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    auto at = [&](const char* q) { return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), wanted); };
    // Long stretches without it, 64 bytes a turn; then the block that holds it.
    while (end - p >= 64) {
        __m128i any = _mm_or_si128(_mm_or_si128(at(p), at(p + 16)), _mm_or_si128(at(p + 32), at(p + 48)));
        if (_mm_movemask_epi8(any)) break;
        p += 64;
    }
    while (end - p >= 16) {
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), wanted));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != c) ++p;
    return p;
}

const char* find_line_end(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    auto at = [&](const char* q) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        return _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
    };
    while (end - p >= 64) {
        __m128i any = _mm_or_si128(_mm_or_si128(at(p), at(p + 16)), _mm_or_si128(at(p + 32), at(p + 48)));
        if (_mm_movemask_epi8(any)) break;
        p += 64;
    }
    while (end - p >= 16) {
        int mask = _mm_movemask_epi8(at(p));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '\r') ++p;
    return p;
}

const char* find_word4(const char* p, const char* end, const char word[4]) {
#if defined(__SSE2__)
    const __m128i w0 = _mm_set1_epi8(word[0]), w1 = _mm_set1_epi8(word[1]);
    const __m128i w2 = _mm_set1_epi8(word[2]), w3 = _mm_set1_epi8(word[3]);
    auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    // Sixteen starting places at a time: each of the four bytes compared at its offset.
    while (end - p >= 19) {
        __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load(p), w0), _mm_cmpeq_epi8(load(p + 1), w1)),
                                    _mm_and_si128(_mm_cmpeq_epi8(load(p + 2), w2), _mm_cmpeq_epi8(load(p + 3), w3)));
        int mask = _mm_movemask_epi8(hit);
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; end - p >= 4; ++p)
        if (p[0] == word[0] && p[1] == word[1] && p[2] == word[2] && p[3] == word[3]) return p;
    return end;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = from.empty() ? std::string_view::npos : s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::optional<long long> parse_int(std::string_view s) {
    s = trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
    unsigned long long value = 0;
    bool previous_underscore = false;
    for (char c : s) {
        if (c == '_') {
            if (previous_underscore) return std::nullopt;
            previous_underscore = true;
            continue;
        }
        previous_underscore = false;
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (9223372036854775807ULL - static_cast<unsigned>(c - '0')) / 10) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    long long v = static_cast<long long>(value);
    return negative ? -v : v;
}

std::u16string to_utf16(std::string_view s) {
    std::string valid = is_valid_utf8(s) ? std::string(s) : replace_invalid_utf8(s);
    std::u16string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        char32_t cp = next_cp(valid, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string from_utf16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        append_utf8(out, cp);
    }
    return out;
}

std::filesystem::path u8path(std::string_view s) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

namespace {

template <typename Char>
std::string native_text(const std::basic_string<Char>& native) {
    if constexpr (sizeof(Char) == 2)
        return from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
    else
        return std::string(native.begin(), native.end());
}

}  // namespace

std::string path_text(const std::filesystem::path& p) {
    // A Windows file name may hold a lone surrogate, which has no UTF-8 form
    // (the library would throw): it reads as U+FFFD instead.
    return native_text(p.native());
}

}  // namespace tavelin::common
