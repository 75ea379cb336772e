/*
 * Splits and checks http and https URLs, decides which ones the program may connect to, and
 * resolves redirect locations against a base URL. parse_url is the strict gate: it lower-cases
 * scheme and host and yields a port and a request target, or nothing. url_refusal builds on it to
 * word a reason, and resolve_location uses it to vet the base before working on the looser split
 * of RFC 3986, which keeps absent and empty parts apart.
 */
#include "common/url.h"

#include <cctype>
#include <vector>

#include "common/text.h"
#include "common/text_case.h"

namespace tavelin::common {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Lower case only: the hosts that reach this test have already been through to_lower.
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        // Empty parts are kept, so "a..b" gives three parts and an empty text gives one; callers
        // detect stray separators that way. The parts are views into s and live no longer than it
        // does.
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool is_loopback_v4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.size() != 4) return false;
    for (auto p : parts) {
        // The digit and length tests come first, so std::stoi only sees one to three digits and
        // cannot throw.
        if (!all_digits(p) || p.size() > 3 || std::stoi(std::string(p)) > 255) return false;
    }
    // The whole 127 block is loopback, not only 127.0.0.1.
    return parts[0] == "127";
}

// ::1 in any of its spellings (0:0:0:0:0:0:0:1, ::0:1, leading zeros).
bool is_loopback_v6(std::string_view host) {
    std::vector<std::string_view> groups;
    std::size_t gap = host.find("::");
    if (gap != std::string_view::npos) {
        // Searching from gap + 1 also catches ":::", where the second pair overlaps the first.
        if (host.find("::", gap + 1) != std::string_view::npos) return false;
        auto head = host.substr(0, gap), tail = host.substr(gap + 2);
        std::vector<std::string_view> h = head.empty() ? std::vector<std::string_view>{} : split(head, ':');
        std::vector<std::string_view> t = tail.empty() ? std::vector<std::string_view>{} : split(tail, ':');
        // The gap must stand for at least one group, so at most 7 may be written out. For "::1"
        // there are 0 before and 1 after, and 7 zeros are filled in.
        if (h.size() + t.size() > 7) return false;
        groups = h;
        groups.insert(groups.end(), 8 - h.size() - t.size(), "0");
        groups.insert(groups.end(), t.begin(), t.end());
    } else {
        groups = split(host, ':');
    }
    if (groups.size() != 8) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        auto g = groups[i];
        // One to four characters, all hexadecimal, keep std::stoul from throwing and from
        // accepting a sign or a space.
        if (g.empty() || g.size() > 4) return false;
        for (char c : g)
            if (!is_hex(c)) return false;
        auto value = std::stoul(std::string(g), nullptr, 16);
        // Only the last group may be 1, and all the others must be 0; comparing values lets
        // leading zeros through.
        if (value != (i == 7 ? 1u : 0u)) return false;
    }
    return true;
}

bool valid_name(std::string_view host) {
    for (char c : host) {
        bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return !host.empty();
}

bool valid_v6(std::string_view host) {
    for (char c : host)
        if (!is_hex(c) && c != ':' && c != '.') return false;
    // A colon is required, so a plain name or an IPv4 address in brackets is refused.
    return host.find(':') != std::string_view::npos;
}

}  // namespace

std::optional<url_parts> parse_url(std::string_view url) {
    for (char c : url) {
        auto b = static_cast<unsigned char>(c);
        // Anything but visible ASCII is refused before any splitting: spaces, line breaks, control
        // characters and raw accented letters, which a URL has to carry percent-encoded.
        if (b <= 0x20 || b >= 0x7F) return std::nullopt;
    }
    std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    url_parts u;
    u.scheme = to_lower(url.substr(0, sep));
    if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
    std::string_view rest = url.substr(sep + 3);
    // The authority ends at the first of these characters, so a query may follow the host with no
    // slash. When there is none, end is npos and the authority is all of rest.
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Credentials in a URL would travel and be logged with it; the program
    // never uses them.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host, port;
    if (!authority.empty() && authority.front() == '[') {
        // An IPv6 address contains colons itself, so the port can only be looked for after the
        // closing bracket. The host is stored without its brackets.
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
        u.host = to_lower(host);
        if (!valid_v6(u.host)) return std::nullopt;
    } else {
        std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        u.host = to_lower(host);
        if (!valid_name(u.host)) return std::nullopt;
    }
    // A colon with nothing after it was refused above, so an empty port here means that none was
    // written, and the scheme's default applies.
    if (port.empty()) {
        u.port = u.scheme == "https" ? 443 : 80;
    } else {
        // At most five digits, so std::stoi cannot overflow; the range check then removes 0 and
        // values such as 70000.
        if (!all_digits(port) || port.size() > 5) return std::nullopt;
        u.port = std::stoi(std::string(port));
        if (u.port < 1 || u.port > 65535) return std::nullopt;
    }

    // The fragment is for the client alone and is not part of the request target.
    target = target.substr(0, target.find('#'));
    bool rooted = !target.empty() && target.front() == '/';
    u.target.reserve(target.size() + 1);
    // A request target must start with a slash: an empty one becomes "/", and "?x=1" becomes
    // "/?x=1".
    if (!rooted) u.target.push_back('/');
    u.target.append(target.data(), target.size());
    return u;
}

bool is_loopback_host(std::string_view host) {
    std::string h = to_lower(host);
    // "localhost." with its root dot names the same host. Brackets are removed too, so an IPv6
    // host is recognised both as parse_url stores it and as a URL writes it.
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h == "localhost" || is_loopback_v4(h) || is_loopback_v6(h);
}

std::optional<std::string> url_refusal(std::string_view url) {
    auto u = parse_url(url);
    if (!u) return "adresse invalide : « " + std::string(url) + " »";
    // Plain http is accepted only towards this machine, where the traffic does not cross a
    // network. No value means that the URL is accepted.
    if (u->scheme == "http" && !is_loopback_host(u->host))
        return "connexion non chiffrée refusée vers " + u->host + " : seules les adresses https:// sont acceptées";
    return std::nullopt;
}

namespace {

// The five parts of a URI reference (RFC 3986, appendix B); a part that is
// absent has no value, which differs from an empty one.
struct reference {
    std::optional<std::string> scheme, authority;
    std::string path;
    std::optional<std::string> query, fragment;
};

reference split_reference(std::string_view s) {
    reference r;
    std::size_t colon = s.find(':');
    // A colon ends a scheme only if it comes before any "/", "?" or "#": "a/b:c" is all path. When
    // none of these occurs, find_first_of gives npos, which is larger than any position.
    if (colon != std::string_view::npos && colon > 0 && colon < s.find_first_of("/?#")) {
        std::string_view scheme = s.substr(0, colon);
        // A scheme starts with a letter. If the name is not valid, nothing is removed and the
        // colon stays in what follows.
        bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) != 0;
        for (char c : scheme)
            valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
        if (valid) {
            r.scheme = std::string(scheme);
            s.remove_prefix(colon + 1);
        }
    }
    // The fragment is cut off before the query because it may contain a "?": "a#b?c" has the
    // fragment "b?c" and no query.
    if (std::size_t hash = s.find('#'); hash != std::string_view::npos) {
        r.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (std::size_t mark = s.find('?'); mark != std::string_view::npos) {
        r.query = std::string(s.substr(mark + 1));
        s = s.substr(0, mark);
    }
    if (starts_with(s, "//")) {
        // Query and fragment are already gone, so only a slash can end the authority: "//h/p"
        // gives "h" and the path "/p", while "//h" leaves the path empty.
        std::size_t end = s.find('/', 2);
        r.authority = std::string(s.substr(2, end == std::string_view::npos ? end : end - 2));
        s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    }
    r.path = std::string(s);
    return r;
}

// The last segment of `out` and its "/" go.
void drop_last_segment(std::string& out) {
    std::size_t slash = out.rfind('/');
    // With no slash left everything goes, so a ".." above the root has no effect.
    out.erase(slash == std::string::npos ? 0 : slash);
}

}  // namespace

std::string remove_dot_segments(std::string_view path) {
    std::string in(path), out;
    // Each turn takes at least one character off the front of in, so the loop ends. "/a/b/../c"
    // moves "/a" and "/b" to out, then "/../" drops "/b" again and "/c" follows: "/a/c".
    while (!in.empty()) {
        if (starts_with(in, "../")) {
            in.erase(0, 3);
        } else if (starts_with(in, "./")) {
            in.erase(0, 2);
        } else if (starts_with(in, "/./")) {
            // Two characters go, not three: the second slash stays, as it begins the next segment.
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (starts_with(in, "/../")) {
            in.erase(0, 3);
            drop_last_segment(out);
        } else if (in == "/..") {
            in = "/";
            drop_last_segment(out);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search starts at 1 so that a leading slash is moved together with its segment.
            std::size_t end = in.find('/', 1);
            if (end == std::string::npos) end = in.size();
            out.append(in, 0, end);
            in.erase(0, end);
        }
    }
    return out;
}

std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
    std::string_view loc = trim(location);
    if (loc.empty()) return std::nullopt;
    // A base that passes is absolute, so b.scheme has a value; the result's scheme is dereferenced
    // below without a test and relies on this.
    if (!parse_url(base)) return std::nullopt;
    reference b = split_reference(base), r = split_reference(loc), t;
    // RFC 3986, section 5.2.2.
    if (r.scheme) {
        t.scheme = r.scheme;
        t.authority = r.authority;
        t.path = remove_dot_segments(r.path);
        t.query = r.query;
    } else {
        t.scheme = b.scheme;
        // A location such as "//h/p" names another host and keeps only the scheme of the base.
        if (r.authority) {
            t.authority = r.authority;
            t.path = remove_dot_segments(r.path);
            t.query = r.query;
        } else {
            t.authority = b.authority;
            if (r.path.empty()) {
                t.path = b.path;
                // With an empty path the base's page is kept: "?p=2" replaces its query, while
                // "#x" alone leaves it as it was.
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path.front() == '/') {
                    t.path = remove_dot_segments(r.path);
                } else {
                    // Merged with the base's directory (section 5.2.3).
                    std::string merged = b.authority && b.path.empty()
                                             ? "/" + r.path
                                             : b.path.substr(0, b.path.rfind('/') + 1) + r.path;
                    // Dots are resolved only after the merge, since they may climb out of the
                    // base's directory: "/a/b" with "../c" merges to "/a/../c" and gives "/c".
                    t.path = remove_dot_segments(merged);
                }
                t.query = r.query;
            }
        }
    }
    // The fragment comes from the location alone; that of the base is not carried over.
    t.fragment = r.fragment;
    // Section 5.3.
    std::string out = *t.scheme + ":";
    if (t.authority) out += "//" + *t.authority;
    out += t.path;
    // The test is for presence, not content, so an empty but written query keeps its "?".
    if (t.query) out += "?" + *t.query;
    if (t.fragment) out += "#" + *t.fragment;
    return out;
}

std::string standard_reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        // A status that is not listed gives an empty text, so a caller can tell that there is no
        // phrase to show.
        default: return "";
    }
}

}  // namespace tavelin::common
