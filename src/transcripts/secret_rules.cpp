#include "transcripts/secret_rules.h"

#include <array>
#include <span>
#include <string>

#include "common/text.h"
#include "transcripts/byte_scan.h"

namespace tavelin::transcripts::secret_rules {

namespace {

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
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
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

// The mask an earlier rule left: what holds it is no secret any more.
bool holds_mask(std::string_view v) { return v.find("[secret") != npos; }

// A reference or a template's part rather than a written-out value: it begins
// with "$" or "%", or holds "${", "$(", "{{" or "}}".
bool is_template(std::string_view v) {
    return (!v.empty() && (v.front() == '$' || v.front() == '%')) || v.find("${") != npos ||
           v.find("$(") != npos || v.find("{{") != npos || v.find("}}") != npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// 1. Private key blocks: "-----BEGIN … PRIVATE KEY[ BLOCK]-----" up to the
// next "-----END … PRIVATE KEY[ BLOCK]-----", or to the end of the text
// without one.

namespace {

bool is_key_label_char(char c) { return c == ' ' || is_upper(c) || is_digit(c); }

// The end of "-----{word}[ A-Z0-9]*PRIVATE KEY[ BLOCK]-----" when the word
// lies at `at`, or npos.
std::size_t key_marker_end(std::string_view s, std::size_t at, std::string_view word) {
    constexpr std::string_view dashes = "-----", tail = "PRIVATE KEY", pgp_tail = "PRIVATE KEY BLOCK";
    if (at < dashes.size() || !has(s, at - dashes.size(), dashes) || !has(s, at, word)) return npos;
    std::size_t label = at + word.size();
    // The label's run cannot go past "-----", so the run must end the label.
    std::size_t end = run_end(s, label, is_key_label_char);
    if (!has(s, end, dashes)) return npos;
    for (std::string_view t : {tail, pgp_tail})
        if (end - label >= t.size() && has(s, end - t.size(), t)) return end + dashes.size();
    return npos;
}

}  // namespace

bool key_block_begins(std::string_view s, std::size_t at) { return key_marker_end(s, at, "BEGIN") != npos; }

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

// ---------------------------------------------------------------------------
// 2. API keys of known forms, at a boundary; runs of their characters whole.

namespace {

bool is_upper_or_digit(char c) { return is_upper(c) || is_digit(c); }
bool is_key_word_char(char c) { return is_alnum(c) || c == '_'; }
bool is_key_dash_char(char c) { return is_alnum(c) || c == '-'; }
bool is_webhook_char(char c) { return is_alnum(c) || c == '/' || c == '_' || c == '-'; }

// The end of the run of `in` after the prefix at i, when it is at least
// `least` long; npos otherwise.
template <typename Pred>
std::size_t key_body(std::string_view s, std::size_t i, std::string_view prefix, std::size_t least, Pred in) {
    if (!has(s, i, prefix)) return npos;
    std::size_t from = i + prefix.size();
    std::size_t end = run_end(s, from, in);
    return end - from >= least ? end : npos;
}

// The end of the prefix at i and exactly `n` characters of `in`, with none
// right after them; npos otherwise.
template <typename Pred>
std::size_t exact_key(std::string_view s, std::size_t i, std::string_view prefix, std::size_t n, Pred in) {
    std::size_t end = key_body(s, i, prefix, n, in);
    return end == i + prefix.size() + n ? end : npos;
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
        case 'n': return exact_key(s, i, "npm_", 36, is_alnum);
        case 'h': return key_body(s, i, "https://hooks.slack.com/services/", 1, is_webhook_char);
        default: return npos;
    }
}

}  // namespace

found api_key_at(std::string_view s, std::size_t at) {
    std::size_t end = api_key_end(s, at);
    return end == npos ? found{} : found{at, end};
}

// ---------------------------------------------------------------------------
// 3. Password hashes in the crypt forms: "$2y$…", "$6$…", "$y$…", "$argon2id$…".

namespace {

bool is_hash_char(char c) { return is_alnum(c) || c == '.' || c == '/' || c == '$' || c == '='; }
bool is_printable(char c) { return c > ' ' && c < 0x7F; }

}  // namespace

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

// ---------------------------------------------------------------------------
// 4. Passwords in URLs: "scheme://user:password@", the user possibly empty,
// the password up to the last "@" before the next white space or "/" (a
// password may hold "@"; the host after it may go too, which is safe).

namespace {

bool is_scheme_char(char c) { return is_alnum(c) || c == '+' || c == '.' || c == '-'; }
bool is_user_char(char c) { return !is_white(c) && c != '/' && c != ':' && c != '@'; }
bool is_authority_char(char c) { return !is_white(c) && c != '/'; }

}  // namespace

found url_password_at(std::string_view s, std::size_t colon) {
    if (!has(s, colon, "://")) return {};
    std::size_t scheme = colon;
    while (scheme > 0 && is_scheme_char(s[scheme - 1])) --scheme;
    if (scheme == colon || !is_alpha(s[scheme])) return {};
    std::size_t user = colon + 3;
    std::size_t user_end = run_end(s, user, is_user_char);
    if (!has(s, user_end, ":")) return {};
    std::size_t password = user_end + 1;
    std::size_t password_end = s.substr(password, run_end(s, password, is_authority_char) - password).rfind('@');
    if (password_end == npos || password_end == 0) return {};
    password_end += password;
    if (is_template(s.substr(user, user_end - user)) || is_template(s.substr(password, password_end - password)))
        return {};
    return {password, password_end};
}

// ---------------------------------------------------------------------------
// 5. Bearer tokens, "bearer" in any case.

namespace {

bool is_token_char(char c) {
    return is_alnum(c) || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '-';
}

}  // namespace

found bearer_token_at(std::string_view s, std::size_t at) {
    if (!has_nocase(s, at, "bearer") || (at > 0 && is_alnum(s[at - 1]))) return {};
    std::size_t token = run_end(s, at + 6, is_blank);
    if (token == at + 6) return {};
    std::size_t token_end = run_end(s, token, is_token_char);
    if (token_end - token < 20) return {};
    return {token, run_end(s, token_end, [](char c) { return c == '='; })};
}

// ---------------------------------------------------------------------------
// 6 to 8. Headers: "Authorization: Basic …", "Cookie: …", "X-Api-Key: …",
// also as a JSON or Python dictionary writes them ("'Cookie': '…'"), each
// found from its colon: the header's name ends before it.

std::size_t name_end_before(std::string_view s, std::size_t sep) {
    while (sep > 0 && is_blank(s[sep - 1])) --sep;
    if (sep > 0 && is_quote(s[sep - 1])) --sep;
    return sep;
}

namespace {

// Where a header's value begins after its colon: blanks, then an optional quote.
std::size_t value_after(std::string_view s, std::size_t colon) {
    std::size_t value = run_end(s, colon + 1, is_blank);
    return value < s.size() && is_quote(s[value]) ? value + 1 : value;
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

}  // namespace

found authorization_at(std::string_view s, std::size_t colon) {
    if (!header_name_before(s, name_end_before(s, colon), "authorization", "proxy-")) return {};
    std::size_t at = value_after(s, colon);
    constexpr std::string_view schemes[] = {"basic", "token", "bot", "digest"};
    for (std::string_view scheme : schemes) {
        if (!has_nocase(s, at, scheme)) continue;
        std::size_t value = run_end(s, at + scheme.size(), is_blank);
        if (value == at + scheme.size()) return {};
        std::size_t value_end = run_end(s, value, is_value_char);
        std::string_view v = s.substr(value, value_end - value);
        if (chars(v) < 8) return {};
        return {value, value_end, !holds_mask(v)};
    }
    return {};
}

namespace {

bool is_cookie_char(char c) { return !is_line_end(c) && !is_quote(c); }

}  // namespace

found cookie_at(std::string_view s, std::size_t colon) {
    if (!header_name_before(s, name_end_before(s, colon), "cookie", "set-")) return {};
    std::size_t value = value_after(s, colon);
    std::size_t value_end = run_end(s, value, is_cookie_char);
    std::string_view v = s.substr(value, value_end - value);
    bool cookie = chars(v) >= 8 && v.find('=') != npos && any_of(v, is_digit) && !holds_mask(v);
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
    std::size_t value = value_after(s, colon);
    std::size_t value_end = run_end(s, value, is_value_char);
    std::string_view v = s.substr(value, value_end - value);
    if (chars(v) < 8) return {};
    // As for cookies: what a later header here would hold has no digit either.
    return {value, value_end, any_of(v, is_digit) && !holds_mask(v)};
}

// ---------------------------------------------------------------------------
// 9. Settings whose name says they hold a secret: "DB_PASSWORD=…",
// "api_key: …", "\"token\": \"…\"", "mot de passe : …". Only a value that
// looks like a secret is masked: not a reference, a placeholder or an
// ordinary word.

namespace {

bool is_setting_value_char(char c) { return is_value_char(c) && c != '<' && c != '>'; }
bool is_setting_name_char(char c) { return is_alnum(c) || c == '_' || c == '.' || c == '-'; }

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

// Whether a name may begin at `start`: not after "{", "$" or ":" (a
// reference, a URL), nor after a letter, a digit or "_".
bool name_may_start(std::string_view s, std::size_t start) {
    return start == 0 || !(is_key_word_char(s[start - 1]) || one_of(s[start - 1], "{$:"));
}

// Whether a secret-named setting's name ends at `name_end`.
bool setting_name_before(std::string_view s, std::size_t name_end) {
    if (name_end == 0) return false;
    // The names, by their last letter: most separators stop at the switch.
    static constexpr std::string_view ending_d[] = {"password", "passwd", "pwd"},
                                      ending_e[] = {"passphrase", "motdepasse", "mot_de_passe"},
                                      ending_t[] = {"secret"}, ending_n[] = {"token"}, ending_p[] = {"mdp"},
                                      ending_y[] = {"apikey",     "api_key",    "api-key",     "privatekey",
                                                    "private_key", "accesskey", "access_key", "secretkey",
                                                    "secret_key", "accountkey", "account_key"};
    std::span<const std::string_view> names;
    switch (lower(s[name_end - 1])) {
        case 'd': names = ending_d; break;
        case 'e':
            // "mot de passe", the words alone.
            if (name_end >= 12 && has_nocase(s, name_end - 12, "mot de passe") && name_may_start(s, name_end - 12))
                return true;
            names = ending_e;
            break;
        case 't': names = ending_t; break;
        case 'n': names = ending_n; break;
        case 'p': names = ending_p; break;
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

// The end of an unquoted value from `value`: before white space, a quote,
// "<" or ">", and before a ",", ";" or "&" that a name and "=" follow (the
// next setting of a list or a query).
std::size_t unquoted_value_end(std::string_view s, std::size_t value) {
    std::size_t i = value;
    while (i < s.size() && is_setting_value_char(s[i])) {
        if (one_of(s[i], ",;&")) {
            std::size_t name_end = run_end(s, i + 1, is_setting_name_char);
            if (name_end > i + 1 && has(s, name_end, "=")) break;
            // The name's characters are the value's too: past them at once.
            i = name_end;
            continue;
        }
        ++i;
    }
    return i;
}

// The end of a quoted value's content from `value` (after its opening
// quote): the same quote on the same line, within 200 characters; npos when
// there is none.
std::size_t quoted_value_end(std::string_view s, std::size_t value, char quote) {
    std::size_t n = 0;
    for (std::size_t i = value; i < s.size() && !is_line_end(s[i]); ++i) {
        if (s[i] == quote) return n >= 1 ? i : npos;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++n > 200) return npos;
    }
    return npos;
}

}  // namespace

found secret_setting_at(std::string_view s, std::size_t sep) {
    if (!setting_name_before(s, name_end_before(s, sep))) return {};
    std::size_t value = run_end(s, sep + 1, is_blank);
    std::size_t value_end = npos;
    if (value < s.size() && is_quote(s[value])) {
        ++value;
        value_end = quoted_value_end(s, value, s[value - 1]);
    }
    if (value_end == npos) value_end = unquoted_value_end(s, value);
    std::string_view v = s.substr(value, value_end - value);
    if (chars(v) < 8) return {};
    return {value, value_end, secret_value(v) && !holds_mask(v)};
}

// ---------------------------------------------------------------------------
// 10. Passwords on command lines.

namespace {

bool is_database_client(std::string_view s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (lower(s[i]) != 'm' || (i > from && is_key_word_char(s[i - 1]))) continue;
        for (std::string_view word : {"mysqldump", "mysql", "mariadb"})
            if (has(s, i, word) && (i + word.size() == to || !is_key_word_char(s[i + word.size()]))) return true;
    }
    return false;
}

// The value from `value` (a run of non-white-space characters), unless it is
// a reference, a template's or an earlier mask.
found command_value(std::string_view s, std::size_t value) {
    std::size_t end = run_end(s, value, [](char c) { return !is_white(c); });
    std::string_view v = s.substr(value, end - value);
    if (v.empty()) return {};
    return {value, end, !is_template(v) && !holds_mask(v)};
}

// The end of a quoted text from its quote at `at` (on one line), or npos.
std::size_t quoted_text_end(std::string_view s, std::size_t at) {
    if (at >= s.size() || !is_quote(s[at])) return npos;
    for (std::size_t i = at + 1; i < s.size() && !is_line_end(s[i]); ++i)
        if (s[i] == s[at]) return i + 1;
    return npos;
}

// "auth=(" + a quoted text + "," + a quoted text + ")", from its "=".
found python_auth_at(std::string_view s, std::size_t eq) {
    if (eq < 4 || !has(s, eq - 4, "auth") || (eq > 4 && is_key_char(s[eq - 5])) || !has(s, eq + 1, "(")) return {};
    std::size_t user_end = quoted_text_end(s, run_end(s, eq + 2, is_blank));
    if (user_end == npos) return {};
    std::size_t comma = run_end(s, user_end, is_blank);
    if (!has(s, comma, ",")) return {};
    std::size_t password = run_end(s, comma + 1, is_blank);
    std::size_t password_end = quoted_text_end(s, password);
    if (password_end == npos || !has(s, run_end(s, password_end, is_blank), ")")) return {};
    std::string_view v = s.substr(password + 1, password_end - password - 2);
    if (v.empty()) return {};
    return {password + 1, password_end - 1, !is_template(v) && !holds_mask(v)};
}

}  // namespace

found command_line_rule::operator()(std::string_view s, std::size_t at) {
    if (s[at] == '=') return python_auth_at(s, at);
    const bool after_blank = at > 0 && is_blank(s[at - 1]);
    if (!after_blank || at + 2 >= s.size()) return {};
    // "-u user:pw", "--user user:pw", "--user=user:pw".
    std::size_t option_end = s[at + 1] == 'u' ? at + 2 : has(s, at, "--user") ? at + 6 : npos;
    if (option_end != npos && option_end < s.size() && (is_blank(s[option_end]) || s[option_end] == '=')) {
        std::size_t user = s[option_end] == '=' ? option_end + 1 : run_end(s, option_end, is_blank);
        std::size_t user_end = run_end(s, user, [](char c) { return !is_white(c) && c != ':'; });
        if (user_end == user || !has(s, user_end, ":")) return {};
        return command_value(s, user_end + 1);
    }
    if (s[at + 1] != 'p') return {};
    if (is_blank(s[at + 2])) {
        // "sshpass -p pw".
        std::size_t name_end = at;
        while (name_end > 0 && is_blank(s[name_end - 1])) --name_end;
        if (name_end < 7 || !has(s, name_end - 7, "sshpass") || (name_end > 7 && is_key_char(s[name_end - 8])))
            return {};
        return command_value(s, run_end(s, at + 2, is_blank));
    }
    if (is_white(s[at + 2]) || s[at - 1] != ' ') return {};
    // " -ppw" on a line where a database client stands: its first such.
    if (line_start_ == npos || at < line_start_ || at >= line_end_) {
        line_start_ = at;
        while (line_start_ > 0 && !is_line_end(s[line_start_ - 1])) --line_start_;
        line_end_ = static_cast<std::size_t>(find_line_end(s.data() + at, s.data() + s.size()) - s.data());
        client_ = is_database_client(s, line_start_, line_end_);
        first_p_seen_ = false;
    }
    if (!client_ || first_p_seen_) return {};
    first_p_seen_ = true;
    return command_value(s, at + 2);
}

}  // namespace tavelin::transcripts::secret_rules
