#include "transcripts/secrets.h"

#include <array>

#include "transcripts/byte_scan.h"
#include "transcripts/secret_rules.h"

namespace tavelin::transcripts {

namespace {

using secret_rules::found;
using secret_rules::npos;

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
// Each rule's pass, from the places where it may recognise something.

std::size_t private_key_blocks(std::string& text, std::string& spare) {
    return apply(text, spare, [&](const char*, const char* from) { return find_word4(from, text.data() + text.size(), "BEGI"); },
                 secret_rules::key_block_at);
}

std::size_t api_keys(std::string& text, std::string& spare) {
    return apply(
        text, spare, [&](const char* begin, const char* from) { return next_key_start(begin, from, begin + text.size()); },
        secret_rules::api_key_at);
}

std::size_t password_hashes(std::string& text, std::string& spare) {
    return apply(text, spare, [&](const char*, const char* from) { return find_byte(from, text.data() + text.size(), '$'); },
                 secret_rules::password_hash_at);
}

std::size_t bearer_tokens(std::string& text, std::string& spare) {
    return apply(text, spare,
                 [&](const char*, const char* from) { return find_word4_nocase(from, text.data() + text.size(), "bear"); },
                 secret_rules::bearer_token_at);
}

// The rules found from a colon take it from here.
template <found (*At)(std::string_view, std::size_t)>
std::size_t at_colons(std::string& text, std::string& spare) {
    return apply(text, spare, [&](const char*, const char* from) { return find_byte(from, text.data() + text.size(), ':'); }, At);
}

std::size_t secret_settings(std::string& text, std::string& spare) {
    return apply(text, spare,
                 [&](const char*, const char* from) { return find_either(from, text.data() + text.size(), ':', '='); },
                 secret_rules::secret_setting_at);
}

std::size_t command_lines(std::string& text, std::string& spare) {
    secret_rules::command_line_rule rule;
    return apply(text, spare,
                 [&](const char*, const char* from) { return find_either(from, text.data() + text.size(), '-', '='); },
                 [&](std::string_view s, std::size_t at) { return rule(s, at); });
}

// ---------------------------------------------------------------------------
// The rules in their order. All but the keys' and the bearer tokens' need a
// "$", ":", "=" or "-" (of "-----BEGIN" and of a command's option): one pass
// over those bytes, and one over the places of "bear" in any case, with each
// rule's own test there, tell which rules can find anything, and only those
// run. Most texts hold none, and are read three times instead of ten.

enum rule_id {
    key_blocks,
    known_keys,
    hashes,
    urls,
    bearer,
    authorization,
    cookies,
    token_headers,
    settings,
    commands,
    rule_count
};

using rule_fn = std::size_t (*)(std::string&, std::string&);
constexpr rule_fn k_rules[rule_count] = {private_key_blocks,
                                         api_keys,
                                         password_hashes,
                                         at_colons<secret_rules::url_password_at>,
                                         bearer_tokens,
                                         at_colons<secret_rules::authorization_at>,
                                         at_colons<secret_rules::cookie_at>,
                                         at_colons<secret_rules::token_header_at>,
                                         secret_settings,
                                         command_lines};

std::array<bool, rule_count> rules_that_may_mask(std::string_view s) {
    std::array<bool, rule_count> may{};
    may[known_keys] = true;
    // Each rule is asked at the places its own pass would ask it: past what
    // it found, as the pass goes on past it (a long value is read once).
    std::array<std::size_t, rule_count> resume{};
    secret_rules::command_line_rule command_line;
    auto test = [&](rule_id r, const auto& at, std::size_t place) {
        if (may[r] || place < resume[r]) return;
        found f = at(s, place);
        if (f.from == npos) return;
        may[r] = f.masked;
        resume[r] = f.to;
    };
    const char* base = s.data();
    const char* end = base + s.size();
    using namespace secret_rules;
    auto command_line_at = [&](std::string_view text, std::size_t place) { return command_line(text, place); };
    for (const char* hit = find_any4(base, end, "$:=-"); hit != end; hit = find_any4(hit + 1, end, "$:=-")) {
        std::size_t at = static_cast<std::size_t>(hit - base);
        switch (*hit) {
            case '$': test(hashes, password_hash_at, at); break;
            case '-':
                // A block is masked.
                if (!may[key_blocks] && at + 1 < s.size() && s[at + 1] == 'B') may[key_blocks] = key_block_begins(s, at + 1);
                test(commands, command_line_at, at);
                break;
            case ':': {
                test(urls, url_password_at, at);
                // The headers' names end with "n" and "e": the others find nothing here.
                std::size_t name_end = name_end_before(s, at);
                char last = name_end > 0 ? static_cast<char>(s[name_end - 1] | 0x20) : '\0';
                if (last == 'n') test(authorization, authorization_at, at);
                if (last == 'e') test(cookies, cookie_at, at);
                test(token_headers, token_header_at, at);
                test(settings, secret_setting_at, at);
                break;
            }
            default:
                test(settings, secret_setting_at, at);
                test(commands, command_line_at, at);
                break;
        }
    }
    for (const char* hit = find_word4_nocase(base, end, "bear"); hit != end && !may[bearer];
         hit = find_word4_nocase(hit + 1, end, "bear"))
        test(bearer, bearer_token_at, static_cast<std::size_t>(hit - base));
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
