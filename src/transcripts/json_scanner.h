// A strict reader of one JSON text that reports what it meets to a handler
// and decodes only the keys and strings the handler asks for; the rest is
// only checked. It takes what the reference reader of transcripts takes (NaN,
// Infinity and -Infinity as numbers, lone surrogate escapes in strings), and
// nothing else; it gives up past common::MAX_JSON_DEPTH levels. Strings are
// stepped over 16 bytes at a time: gigabytes of transcript lines go through it.
//
// The handler:
//   bool wants_key() const;        whether the keys of the current object matter
//   void key(std::string_view k);  the key of the next member, when wanted
//   bool wants_value() const;      whether the next string's text matters
//   bool wants_raw() const;        whether the next string is wanted as it
//                                  is written (its escapes not decoded)
//   bool raw_value(std::string_view raw, bool escaped);
//                                  that string; false stops the scan
//   bool value(std::string_view text, bool is_string, bool truthy);
//                                  a string, number or literal (the text of a
//                                  wanted string, or a number's text as
//                                  written; empty for a literal); false stops
//                                  the scan
//   scan_entry start(bool object); a container begins
//   void end(std::size_t count);   an entered container ends, with its count
//                                  of members or elements
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/json_form.h"
#include "common/text.h"
#include "transcripts/byte_scan.h"

namespace tavelin::transcripts {

// What becomes of a container that begins: its contents are reported
// (enter), only checked (skip), or the scan stops (refuse).
enum class scan_entry { enter, skip, refuse };

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at p, or -1.
inline int hex4(const char* p) {
    int v = 0;
    for (int k = 0; k < 4; ++k) {
        int h = hex_value(p[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Whether a JSON number is zero (a tiny one like 1e-400 reads as zero too).
inline bool number_is_zero(const char* s, std::size_t n) {
    bool nonzero_digit = false, exponent = false;
    for (std::size_t k = 0; k < n && !exponent; ++k) {
        exponent = s[k] == 'e' || s[k] == 'E';
        nonzero_digit = nonzero_digit || (s[k] >= '1' && s[k] <= '9');
    }
    if (!nonzero_digit || !exponent) return !nonzero_digit;
    return std::strtod(std::string(s, n).c_str(), nullptr) == 0.0;
}

template <typename Handler>
class json_scanner {
public:
    // `text` holds `length` bytes, then a NUL byte and at least 15 more
    // readable bytes (strings are read 16 bytes at a time). The texts of
    // escaped strings are decoded into `scratch`, which a caller scanning
    // line after line keeps, so that its memory serves them all.
    json_scanner(const char* text, std::size_t length, Handler& handler, std::string& scratch)
        : p_(text), end_(text + length), h_(handler), scratch_(scratch) {}

    // Whether the text is one JSON value and nothing else. A NUL byte ends
    // the scan wherever it is; only the one after the text ends it well.
    bool document() {
        skip_ws();
        if (!value<false>()) return false;
        skip_ws();
        return p_ == end_;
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

public:
    // Decodes the escapes of a valid string body.
    static void decode(const char* s, const char* e, std::string& out) {
        out.clear();
        while (s < e) {
            const char* bs = find_byte(s, e, '\\');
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

private:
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
        const auto n = static_cast<std::size_t>(p_ - s);
        return Quiet || h_.value(std::string_view(s, n), false, !number_is_zero(s, n));
    }

    // A value. Quiet: only checked, nothing reported (a part of the line that
    // says nothing the reader uses).
    template <bool Quiet>
    bool value() {
        // Most values are strings: a plain test before the jump table, which
        // predicts badly from one member to the next.
        if (*p_ == '"') [[likely]] {
            if constexpr (!Quiet) {
                if (h_.wants_raw()) {
                    // The string as it stands in the line, escapes and all.
                    const char* start = ++p_;
                    bool escaped = false;
                    if (!skip_string(escaped)) return false;
                    return h_.raw_value(std::string_view(start, static_cast<std::size_t>(p_ - 1 - start)), escaped);
                }
            }
            std::string_view text;
            bool empty = false;
            if (!string(!Quiet && h_.wants_value(), text, empty)) return false;
            return Quiet || h_.value(text, true, !empty);
        }
        // Then numbers (token counts, sizes), before the rest.
        if ((*p_ >= '0' && *p_ <= '9') || *p_ == '-') return number<Quiet>();
        switch (*p_) {
            case '{': return container<Quiet, true>();
            case '[': return container<Quiet, false>();
            case 't': return literal("true", 4) && (Quiet || h_.value({}, false, true));
            case 'f': return literal("false", 5) && (Quiet || h_.value({}, false, false));
            case 'n': return literal("null", 4) && (Quiet || h_.value({}, false, false));
            case 'N': return literal("NaN", 3) && (Quiet || h_.value({}, false, true));
            default: return number<Quiet>();
        }
    }

    template <bool Quiet, bool Object>
    bool container() {
        if (++depth_ > static_cast<unsigned>(common::MAX_JSON_DEPTH)) return false;
        bool ok;
        if (Quiet) {
            ok = members<true, Object>();
        } else {
            switch (h_.start(Object)) {
                case scan_entry::refuse: return false;
                case scan_entry::skip: ok = members<true, Object>(); break;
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
    const char* const end_;
    Handler& h_;
    unsigned depth_ = 0;
    std::string& scratch_;
};

}  // namespace tavelin::transcripts
