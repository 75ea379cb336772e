// The URLs the program calls: their pieces, which of them it agrees to call,
// and the texts of HTTP statuses. The program speaks HTTPS; plain HTTP is allowed only towards the
// machine itself (the local backend of development and tests), so that no
// report or key ever crosses a network in the clear.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavelin::common {

struct url_parts {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // without the brackets of an IPv6 address
    int port = 0;        // the explicit port, or the scheme's default
    std::string target;  // path and query, "/" at least; no fragment
};

// The pieces of an absolute http:// or https:// URL; no value for anything
// else (another scheme, a user name or password, blanks or control
// characters, a bad port).
std::optional<url_parts> parse_url(std::string_view url);

// localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

// Why the program refuses to call this URL (a French sentence), or no value
// when it may call it.
std::optional<std::string> url_refusal(std::string_view url);

// The absolute URL a redirection's Location designates, read against the URL
// that answered as RFC 3986 resolves a reference (dot segments removed); no
// value when the Location is empty or the base no URL of the program.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location);

// A path without its "." and ".." segments (RFC 3986, section 5.2.4).
std::string remove_dot_segments(std::string_view path);

// The usual text of an HTTP status ("Not Found"), for answers whose status
// line carries none (HTTP/2); "" for an unknown status.
std::string standard_reason(int status);

}  // namespace tavelin::common
