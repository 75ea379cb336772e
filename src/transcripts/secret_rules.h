// What each rule of the masking recognises at one place of a text. The order
// of the rules, their passes and the first look that skips the rules that
// cannot find anything are mask_secrets' (secrets.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace tavelin::transcripts::secret_rules {

inline constexpr std::size_t npos = std::string_view::npos;

// What a rule recognised at a place: the part it masks, and whether it
// masks it (a secret-named setting may hold a value that is no secret; the
// search still goes on past it). Nothing found: `from` is npos.
struct found {
    std::size_t from = npos, to = npos;
    bool masked = true;
};

// 1. A private key block whose "BEGIN" lies at `at` ("-----" before it).
found key_block_at(std::string_view s, std::size_t at);
// Whether "-----BEGIN" + a label ending "PRIVATE KEY" or "PRIVATE KEY BLOCK"
// + "-----" has its "BEGIN" at `at`.
bool key_block_begins(std::string_view s, std::size_t at);

// 2. A key of a known form starting at `at` (the places where one may start
// are found by next_key_start, byte_scan.h).
found api_key_at(std::string_view s, std::size_t at);

// 3. A password hash in a crypt form, its "$" at `at`.
found password_hash_at(std::string_view s, std::size_t at);

// 4. The password of "scheme://user:password@host", the colon at `at`.
found url_password_at(std::string_view s, std::size_t at);

// 5. A bearer token after "bearer" (any case) starting at `at`.
found bearer_token_at(std::string_view s, std::size_t at);

// 6 to 8. Authorization, cookie and token headers, found from their colon.
found authorization_at(std::string_view s, std::size_t colon);
found cookie_at(std::string_view s, std::size_t colon);
found token_header_at(std::string_view s, std::size_t colon);
// Where a name ends before its separator (blanks, and a quote, may stand between).
std::size_t name_end_before(std::string_view s, std::size_t sep);

// 9. The value of a secret-named setting, from its ":" or "=".
found secret_setting_at(std::string_view s, std::size_t sep);

// 10. A password on a command line ("-u user:pw", "sshpass -p pw", "mysql
// -ppw", "auth=(\"u\", \"pw\")"), from its "-" or "=". It remembers the line
// of its last look (whether a database client stands on it, whether its
// first " -p" was seen): one per pass, asked at increasing places.
class command_line_rule {
public:
    found operator()(std::string_view s, std::size_t at);

private:
    std::size_t line_start_ = npos, line_end_ = npos;
    bool client_ = false, first_p_seen_ = false;
};

}  // namespace tavelin::transcripts::secret_rules
