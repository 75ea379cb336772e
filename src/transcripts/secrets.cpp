#include "transcripts/secrets.h"

#include <array>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text.h"
#include "transcripts/byte_scan.h"

namespace tavelin::transcripts {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// ---------------------------------------------------------------------------
// ASCII classes. Bytes of non-ASCII characters belong to none of them.

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_alpha(char c) { return is_upper(c) || is_lower(c); }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
// The characters of a key, and those that may not stand right before one.
bool is_key_char(char c) { return is_alnum(c) || c == '_' || c == '-'; }
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_quote(char c) { return c == '"' || c == '\''; }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// A table of the classes above, for the loops that look at every byte.
struct byte_table {
    std::array<bool, 256> on{};
    bool operator()(char c) const { return on[static_cast<unsigned char>(c)]; }
};

byte_table key_chars() {
    byte_table t;
    for (int c = 0; c < 256; ++c) t.on[c] = is_key_char(static_cast<char>(c));
    return t;
}

const byte_table k_key_chars = key_chars();

// The end of the run of characters that satisfy `in` from i.
template <typename Pred>
std::size_t run_end(std::string_view s, std::size_t i, Pred in) {
    while (i < s.size() && in(s[i])) ++i;
    return i;
}

// `part` at i. A plain loop: the parts are a few letters, and the library's
// comparison costs a call at every one of the many places looked at.
bool has(std::string_view s, std::size_t i, std::string_view part) {
    if (i > s.size() || s.size() - i < part.size()) return false;
    for (std::size_t k = 0; k < part.size(); ++k)
        if (s[i + k] != part[k]) return false;
    return true;
}

// Whether c is one of the characters of `set` (a literal).
template <std::size_t N>
bool one_of(char c, const char (&set)[N]) {
    for (std::size_t k = 0; k + 1 < N; ++k)
        if (c == set[k]) return true;
    return false;
}

// `part` (lower case) at i, in any case.
bool has_nocase(std::string_view s, std::size_t i, std::string_view part) {
    if (i > s.size() || s.size() - i < part.size()) return false;
    for (std::size_t k = 0; k < part.size(); ++k)
        if (lower(s[i + k]) != part[k]) return false;
    return true;
}

// `part` (lower case) anywhere in s, in any case.
bool contains_nocase(std::string_view s, std::string_view part) {
    for (std::size_t i = 0; i + part.size() <= s.size(); ++i)
        if (has_nocase(s, i, part)) return true;
    return false;
}

// Characters (code points) of a valid UTF-8 text.
std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

template <typename Pred>
bool any_of(std::string_view s, Pred p) {
    for (char c : s)
        if (p(c)) return true;
    return false;
}

// What a rule recognised at a place: the part it masks, and whether it
// masks it (a secret-named setting may hold a value that is no secret; the
// search still goes on past it). Nothing found: `from` is npos.
struct found {
    std::size_t from = npos, to = npos;
    bool masked = true;
};

// One rule's pass: the text again, with what the rule recognised replaced,
// written into `spare`, which then takes the text's place (and the text's
// memory serves the next pass). Nothing is copied until the first secret.
class pass {
public:
    pass(std::string_view in, std::string& spare) : in_(in), out_(spare) {}
    void mask(std::size_t from, std::size_t to) {
        if (count_ == 0) {
            out_.clear();
            // Room for a few masks longer than what they hide, so that the
            // text is not moved again as it grows.
            out_.reserve(in_.size() + 16 * SECRET_MASK.size());
        }
        out_.append(in_.substr(copied_, from - copied_));
        out_.append(SECRET_MASK);
        copied_ = to;
        ++count_;
    }
    std::size_t finish(std::string& text) {
        if (count_ == 0) return 0;
        out_.append(in_.substr(copied_));
        text.swap(out_);
        return count_;
    }

private:
    std::string_view in_;
    std::string& out_;
    std::size_t copied_ = 0;
    std::size_t count_ = 0;
};

// A rule's pass: `next(begin, from)` gives the next place from `from` where
// the rule may recognise something (the text begins at `begin`), `at(s,
// place)` what it recognises there; the search goes on past what it found.
template <typename Next, typename At>
std::size_t apply(std::string& text, std::string& spare, Next next, At at) {
    std::string_view s = text;
    pass p(s, spare);
    const char* base = s.data();
    for (const char* hit = next(base, base); hit != base + s.size();) {
        found f = at(s, static_cast<std::size_t>(hit - base));
        if (f.from == npos) {
            hit = next(base, hit + 1);
            continue;
        }
        if (f.masked) p.mask(f.from, f.to);
        hit = next(base, base + f.to);
    }
    return p.finish(text);
}

// ---------------------------------------------------------------------------
// 1. Private key blocks: "-----BEGIN … PRIVATE KEY-----" up to the next
// "-----END … PRIVATE KEY-----", or to the end of the text without one.

bool is_key_label_char(char c) { return c == ' ' || is_upper(c) || is_digit(c); }

// The end of "-----{word}[ A-Z0-9]*PRIVATE KEY-----" when the word lies at
// `at`, or npos.
std::size_t key_marker_end(std::string_view s, std::size_t at, std::string_view word) {
    constexpr std::string_view dashes = "-----", tail = "PRIVATE KEY";
    if (at < dashes.size() || !has(s, at - dashes.size(), dashes) || !has(s, at, word)) return npos;
    std::size_t label = at + word.size();
    // The label's run cannot go past "-----", so the run must end the label.
    std::size_t end = run_end(s, label, is_key_label_char);
    if (end - label < tail.size() || !has(s, end - tail.size(), tail) || !has(s, end, dashes)) return npos;
    return end + dashes.size();
}

// The block whose "BEGIN" lies at `at`.
found key_block_at(std::string_view s, std::size_t at) {
    std::size_t header_end = key_marker_end(s, at, "BEGIN");
    if (header_end == npos) return {};
    const char* base = s.data();
    const char* end = base + s.size();
    for (const char* e = find_word4(base + header_end, end, "-END"); e != end; e = find_word4(e + 1, end, "-END")) {
        std::size_t footer_end = key_marker_end(s, static_cast<std::size_t>(e - base) + 1, "END");
        if (footer_end != npos) return {at - 5, footer_end};
    }
    return {at - 5, s.size()};
}

std::size_t private_key_blocks(std::string& text, std::string& spare) {
    return apply(text, spare, [&](const char*, const char* from) { return find_word4(from, text.data() + text.size(), "BEGI"); },
                 key_block_at);
}

// ---------------------------------------------------------------------------
// 2. API keys of known forms, at a boundary; runs of their characters whole.

bool is_upper_or_digit(char c) { return is_upper(c) || is_digit(c); }
bool is_key_word_char(char c) { return is_alnum(c) || c == '_'; }
bool is_key_dash_char(char c) { return is_alnum(c) || c == '-'; }

// The end of the run of `in` after the prefix at i, when it is at least
// `least` long; npos otherwise.
template <typename Pred>
std::size_t key_body(std::string_view s, std::size_t i, std::string_view prefix, std::size_t least, Pred in) {
    if (!has(s, i, prefix)) return npos;
    std::size_t from = i + prefix.size();
    std::size_t end = run_end(s, from, in);
    return end - from >= least ? end : npos;
}

// A segment of a JSON Web Token, at least `least` characters.
std::size_t jwt_segment(std::string_view s, std::size_t i, std::size_t least) {
    std::size_t end = run_end(s, i, k_key_chars);
    return end - i >= least ? end : npos;
}

std::size_t api_key_end(std::string_view s, std::size_t i) {
    switch (s[i]) {
        case 's': {
            std::size_t end = key_body(s, i, "sk-", 20, k_key_chars);
            if (end != npos) {
                std::string_view key = s.substr(i, end - i);
                return any_of(key, is_digit) && any_of(key, is_upper) && any_of(key, is_lower) ? end : npos;
            }
            return key_body(s, i, "sk_live_", 16, is_alnum);
        }
        case 'r': return key_body(s, i, "rk_live_", 16, is_alnum);
        case 'g': {
            if (has(s, i, "gh") && i + 3 < s.size() && one_of(s[i + 2], "pousr") && s[i + 3] == '_')
                return key_body(s, i, s.substr(i, 4), 36, is_alnum);
            std::size_t end = key_body(s, i, "github_pat_", 22, is_key_word_char);
            return end != npos ? end : key_body(s, i, "glpat-", 20, k_key_chars);
        }
        case 'A': {
            if (has(s, i, "AKIA") || has(s, i, "ASIA")) {
                std::size_t end = run_end(s, i + 4, is_upper_or_digit);
                return end == i + 20 && (end == s.size() || !is_alnum(s[end])) ? end : npos;
            }
            return key_body(s, i, "AIza", 35, k_key_chars);
        }
        case 'x':
            if (has(s, i, "xox") && i + 4 < s.size() && one_of(s[i + 3], "abposr") && s[i + 4] == '-')
                return key_body(s, i, s.substr(i, 5), 10, is_key_dash_char);
            return npos;
        case 'e': {
            if (!has(s, i, "eyJ")) return npos;
            std::size_t first = jwt_segment(s, i, 13);
            if (first == npos || !has(s, first, ".eyJ")) return npos;
            std::size_t second = jwt_segment(s, first + 1, 13);
            if (second == npos || !has(s, second, ".")) return npos;
            return jwt_segment(s, second + 1, 10);
        }
        default: return npos;
    }
}

// The first two letters of every prefix above.
constexpr char k_prefix_starts[][2] = {{'s', 'k'}, {'r', 'k'}, {'g', 'h'}, {'g', 'i'}, {'g', 'l'},
                                       {'A', 'K'}, {'A', 'S'}, {'A', 'I'}, {'x', 'o'}, {'e', 'y'}};

// The first place in [p, end) where a prefix's first two letters start a
// run of key characters (the text begins at `begin`), or end. Most of a text
// is passed over sixteen places at a time.
const char* next_key_start(const char* begin, const char* p, const char* end) {
    auto start_at = [&](const char* q) {
        if (q + 1 >= end || (q > begin && is_key_char(q[-1]))) return false;
        for (const auto& two : k_prefix_starts)
            if (q[0] == two[0] && q[1] == two[1]) return true;
        return false;
    };
    if (p < end && p == begin) {  // nothing stands before the first place
        if (start_at(p)) return p;
        ++p;
    }
#if defined(__SSE2__)
    auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    auto either = [](__m128i a, __m128i b) { return _mm_or_si128(a, b); };
    auto both = [](__m128i a, __m128i b) { return _mm_and_si128(a, b); };
    auto in_range = [](__m128i v, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    for (; end - p >= 17; p += 16) {
        // The pairs of k_prefix_starts, written out so that the compiler
        // keeps every constant in a register.
        __m128i a = load(p), b = load(p + 1);
        __m128i wanted = either(either(both(either(is(a, 's'), is(a, 'r')), is(b, 'k')),
                                       both(is(a, 'g'), either(is(b, 'h'), either(is(b, 'i'), is(b, 'l'))))),
                                either(both(is(a, 'A'), either(is(b, 'K'), either(is(b, 'S'), is(b, 'I')))),
                                       either(both(is(a, 'x'), is(b, 'o')), both(is(a, 'e'), is(b, 'y')))));
        if (!_mm_movemask_epi8(wanted)) continue;
        // Not after a letter (either case), a digit, "_" or "-".
        __m128i before = load(p - 1);
        __m128i word = either(either(in_range(either(before, _mm_set1_epi8(0x20)), 'a', 'z'), in_range(before, '0', '9')),
                              either(is(before, '_'), is(before, '-')));
        int mask = _mm_movemask_epi8(_mm_andnot_si128(word, wanted));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < end && !start_at(p)) ++p;
    return p;
}

std::size_t api_keys(std::string& text, std::string& spare) {
    return apply(
        text, spare, [&](const char* begin, const char* from) { return next_key_start(begin, from, begin + text.size()); },
        [](std::string_view s, std::size_t i) -> found {
            std::size_t end = api_key_end(s, i);
            return end == npos ? found{} : found{i, end};
        });
}

// ---------------------------------------------------------------------------
// 3. Password hashes in the crypt forms: "$2y$…", "$6$…", "$y$…", "$argon2id$…".

bool is_hash_char(char c) { return is_alnum(c) || c == '.' || c == '/' || c == '$'; }
bool is_printable(char c) { return c > ' ' && c < 0x7F; }

found password_hash_at(std::string_view s, std::size_t i) {
    constexpr std::string_view crypt_ids[] = {"$2a$", "$2b$", "$2y$", "$5$", "$6$", "$y$", "$gy$", "$7$"};
    constexpr std::string_view argon_ids[] = {"$argon2id$", "$argon2i$", "$argon2d$"};
    std::size_t end = npos;
    for (std::string_view id : crypt_ids)
        if (end == npos && has(s, i, id)) end = key_body(s, i, id, 20, is_hash_char);
    for (std::string_view id : argon_ids)
        if (end == npos && has(s, i, id)) end = key_body(s, i, id, 20, is_printable);
    return end == npos ? found{} : found{i, end};
}

std::size_t password_hashes(std::string& text, std::string& spare) {
    return apply(text, spare, [&](const char*, const char* from) { return find_byte(from, text.data() + text.size(), '$'); },
                 password_hash_at);
}

// ---------------------------------------------------------------------------
// 4. Passwords in URLs: "scheme://user:password@". A user or password that
// holds "$", "{" or "}" is a template's, not a secret.

bool is_scheme_char(char c) { return is_alnum(c) || c == '+' || c == '.' || c == '-'; }
bool is_user_char(char c) { return !is_white(c) && c != '/' && c != ':' && c != '@'; }
bool is_password_char(char c) { return !is_white(c) && c != '/' && c != '@'; }
bool is_template_char(char c) { return c == '$' || c == '{' || c == '}'; }

found url_password_at(std::string_view s, std::size_t colon) {
    if (!has(s, colon, "://")) return {};
    std::size_t scheme = colon;
    while (scheme > 0 && is_scheme_char(s[scheme - 1])) --scheme;
    if (scheme == colon || !is_alpha(s[scheme])) return {};
    std::size_t user = colon + 3;
    std::size_t user_end = run_end(s, user, is_user_char);
    if (user_end == user || !has(s, user_end, ":")) return {};
    std::size_t password = user_end + 1;
    std::size_t password_end = run_end(s, password, is_password_char);
    if (password_end == password || !has(s, password_end, "@")) return {};
    if (any_of(s.substr(user, password_end - user), is_template_char)) return {};
    return {password, password_end};
}

// ---------------------------------------------------------------------------
// 5. Bearer tokens.

bool is_token_char(char c) {
    return is_alnum(c) || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '-';
}

found bearer_token_at(std::string_view s, std::size_t at) {
    if (!has(s, at, "Bearer") || (at > 0 && is_alnum(s[at - 1]))) return {};
    std::size_t token = run_end(s, at + 6, is_blank);
    if (token == at + 6) return {};
    std::size_t token_end = run_end(s, token, is_token_char);
    if (token_end - token < 20) return {};
    return {token, run_end(s, token_end, [](char c) { return c == '='; })};
}

std::size_t bearer_tokens(std::string& text, std::string& spare) {
    return apply(text, spare, [&](const char*, const char* from) { return find_word4(from, text.data() + text.size(), "Bear"); },
                 bearer_token_at);
}

// ---------------------------------------------------------------------------
// 6 to 8. Headers: "Authorization: Basic …", "Cookie: …", "X-Api-Key: …",
// each found from its colon: the header's name ends before it.

// Where a name ends before its separator (blanks may stand between).
std::size_t name_end_before(std::string_view s, std::size_t sep) {
    while (sep > 0 && is_blank(s[sep - 1])) --sep;
    return sep;
}

// Whether the header name `name` (lower case) ends at `end`, at a boundary:
// not after a letter, a digit or "-", unless `longer` ("proxy-", "set-")
// stands there, itself at a boundary.
bool header_name_before(std::string_view s, std::size_t end, std::string_view name, std::string_view longer) {
    if (end < name.size() || lower(s[end - 1]) != name.back() || !has_nocase(s, end - name.size(), name)) return false;
    std::size_t start = end - name.size();
    auto boundary = [&](std::size_t at) { return at == 0 || !(is_alnum(s[at - 1]) || s[at - 1] == '-'); };
    if (boundary(start)) return true;
    return start >= longer.size() && has_nocase(s, start - longer.size(), longer) && boundary(start - longer.size());
}

bool is_value_char(char c) { return !is_white(c) && !is_quote(c); }

found authorization_at(std::string_view s, std::size_t colon) {
    if (!header_name_before(s, name_end_before(s, colon), "authorization", "proxy-")) return {};
    std::size_t at = run_end(s, colon + 1, is_blank);
    constexpr std::string_view schemes[] = {"basic", "token", "bot", "digest"};
    for (std::string_view scheme : schemes) {
        if (!has_nocase(s, at, scheme)) continue;
        std::size_t value = run_end(s, at + scheme.size(), is_blank);
        if (value == at + scheme.size()) return {};
        std::size_t value_end = run_end(s, value, is_value_char);
        if (chars(s.substr(value, value_end - value)) < 8) return {};
        return {value, value_end};
    }
    return {};
}

bool is_cookie_char(char c) { return c != '\n' && c != '\r' && !is_quote(c); }

found cookie_at(std::string_view s, std::size_t colon) {
    if (!header_name_before(s, name_end_before(s, colon), "cookie", "set-")) return {};
    std::size_t value = run_end(s, colon + 1, is_blank);
    std::size_t value_end = run_end(s, value, is_cookie_char);
    std::string_view v = s.substr(value, value_end - value);
    bool cookie = chars(v) >= 8 && v.find('=') != npos && any_of(v, is_digit);
    // A later header within this value would hold a part of it, and fail as
    // it does: the search goes on past it.
    return {value, value_end, cookie};
}

found token_header_at(std::string_view s, std::size_t colon) {
    std::size_t name_end = name_end_before(s, colon);
    std::size_t name = name_end;
    while (name > 0 && is_key_dash_char(s[name - 1])) --name;
    if (!has_nocase(s, name, "x-")) return {};
    std::string_view rest = s.substr(name + 2, name_end - name - 2);
    constexpr std::string_view words[] = {"token", "key", "session", "auth"};
    bool named = false;
    for (std::string_view word : words) named = named || contains_nocase(rest, word);
    if (!named) return {};
    std::size_t value = run_end(s, colon + 1, is_blank);
    std::size_t value_end = run_end(s, value, is_value_char);
    std::string_view v = s.substr(value, value_end - value);
    if (chars(v) < 8) return {};
    // As for cookies: what a later header here would hold has no digit either.
    return {value, value_end, any_of(v, is_digit)};
}

// ---------------------------------------------------------------------------
// 9. Settings whose name says they hold a secret: "DB_PASSWORD=…",
// "api_key: …", "\"token\": \"…\"". Only a value that looks like a secret is
// masked: not a reference, a placeholder or an ordinary word.

bool is_setting_value_char(char c) { return is_value_char(c) && c != '<' && c != '>'; }

bool secret_value(std::string_view v) {
    if (v.empty() || one_of(v.front(), "${(<%?[")) return false;
    std::size_t i = 0;
    char32_t first = common::next_cp(v, i);
    bool repeated = true;
    while (i < v.size() && repeated) repeated = common::next_cp(v, i) == first;
    if (repeated) return false;
    constexpr std::string_view placeholders[] = {"example", "changeme", "your", "votre", "placeholder", "redacted",
                                                 "xxxx", "****", "masqu\u00e9"};
    for (std::string_view word : placeholders)
        if (contains_nocase(v, word)) return false;
    auto special = [](char c) { return one_of(c, "!@#$%^&*+/=?~"); };
    return any_of(v, is_digit) || any_of(v, special) || chars(v) >= 20;
}

// Whether a secret-named setting's name ends at `name_end`.
bool setting_name_before(std::string_view s, std::size_t name_end) {
    if (name_end == 0) return false;
    // The names, by their last letter: most separators stop at the switch.
    static constexpr std::string_view ending_d[] = {"password", "passwd"}, ending_e[] = {"passphrase"},
                                      ending_t[] = {"secret"}, ending_n[] = {"token"},
                                      ending_y[] = {"apikey", "api_key", "api-key", "privatekey", "private_key"};
    std::span<const std::string_view> names;
    switch (lower(s[name_end - 1])) {
        case 'd': names = ending_d; break;
        case 'e': names = ending_e; break;
        case 't': names = ending_t; break;
        case 'n': names = ending_n; break;
        case 'y': names = ending_y; break;
        default: return false;
    }
    for (std::string_view word : names) {
        if (name_end < word.size() || !has_nocase(s, name_end - word.size(), word)) continue;
        // The name may begin after any "_" of its run, or at the run's start
        // unless "{", "$" or ":" stands before it (a reference, a URL).
        std::size_t word_start = name_end - word.size();
        std::size_t start = word_start;
        while (start > 0 && is_key_word_char(s[start - 1])) --start;
        return start == 0 || !one_of(s[start - 1], "{$:") || s.substr(start, word_start - start).find('_') != npos;
    }
    return false;
}

found secret_setting_at(std::string_view s, std::size_t sep) {
    std::size_t name_end = name_end_before(s, sep);
    if (name_end > 0 && is_quote(s[name_end - 1])) --name_end;
    if (!setting_name_before(s, name_end)) return {};
    std::size_t value = run_end(s, sep + 1, is_blank);
    if (value < s.size() && is_quote(s[value])) ++value;
    std::size_t value_end = run_end(s, value, is_setting_value_char);
    std::string_view v = s.substr(value, value_end - value);
    if (chars(v) < 8) return {};
    return {value, value_end, secret_value(v)};
}

// The rules found from a colon (or an equals sign) take it from here.
template <found (*At)(std::string_view, std::size_t)>
std::size_t at_colons(std::string& text, std::string& spare) {
    return apply(text, spare, [&](const char*, const char* from) { return find_byte(from, text.data() + text.size(), ':'); }, At);
}

std::size_t secret_settings(std::string& text, std::string& spare) {
    return apply(text, spare,
                 [&](const char*, const char* from) { return find_either(from, text.data() + text.size(), ':', '='); },
                 secret_setting_at);
}

// ---------------------------------------------------------------------------
// The rules in their order. All but the keys' need a "$", ":", "=" or "B"
// (of "BEGIN" and "Bearer"): one pass over those bytes, with each rule's own
// test there, tells which rules can find anything, and only those run. Most
// texts hold none, and are read twice instead of nine times.

enum rule_id { key_blocks, known_keys, hashes, urls, bearer, authorization, cookies, token_headers, settings, rule_count };

using rule_fn = std::size_t (*)(std::string&, std::string&);
constexpr rule_fn k_rules[rule_count] = {private_key_blocks, api_keys,              password_hashes,
                                         at_colons<url_password_at>, bearer_tokens, at_colons<authorization_at>,
                                         at_colons<cookie_at>, at_colons<token_header_at>, secret_settings};

std::array<bool, rule_count> rules_that_may_mask(std::string_view s) {
    std::array<bool, rule_count> may{};
    may[known_keys] = true;
    // Each rule is asked at the places its own pass would ask it: past what
    // it found, as the pass goes on past it (a long value is read once).
    std::array<std::size_t, rule_count> resume{};
    auto test = [&](rule_id r, found (*at)(std::string_view, std::size_t), std::size_t place) {
        if (may[r] || place < resume[r]) return;
        found f = at(s, place);
        if (f.from == npos) return;
        may[r] = f.masked;
        resume[r] = f.to;
    };
    const char* base = s.data();
    const char* end = base + s.size();
    for (const char* hit = find_any4(base, end, "$:=B"); hit != end; hit = find_any4(hit + 1, end, "$:=B")) {
        std::size_t at = static_cast<std::size_t>(hit - base);
        switch (*hit) {
            case '$': test(hashes, password_hash_at, at); break;
            case 'B':
                if (!may[key_blocks]) may[key_blocks] = key_marker_end(s, at, "BEGIN") != npos;  // a block is masked
                test(bearer, bearer_token_at, at);
                break;
            case ':': {
                test(urls, url_password_at, at);
                // The headers' names end with "n" and "e": the others find nothing here.
                std::size_t name_end = name_end_before(s, at);
                char last = name_end > 0 ? lower(s[name_end - 1]) : '\0';
                if (last == 'n') test(authorization, authorization_at, at);
                if (last == 'e') test(cookies, cookie_at, at);
                test(token_headers, token_header_at, at);
                test(settings, secret_setting_at, at);
                break;
            }
            default: test(settings, secret_setting_at, at); break;
        }
    }
    return may;
}

}  // namespace

std::size_t mask_secrets(std::string& text) {
    std::size_t masked = 0;
    std::string spare;
    std::array<bool, rule_count> may = rules_that_may_mask(text);
    for (int r = 0; r < rule_count; ++r) {
        if (!may[r]) continue;
        std::size_t n = k_rules[r](text, spare);
        masked += n;
        // What is left for the later rules is another text, which the first
        // look did not see: they all run.
        if (n > 0) may.fill(true);
    }
    return masked;
}

}  // namespace tavelin::transcripts
