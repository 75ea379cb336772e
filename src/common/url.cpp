#include "common/url.h"

#include <vector>

#include "common/text.h"

namespace tavelin::common {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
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
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool is_loopback_v4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.size() != 4) return false;
    for (auto p : parts) {
        if (!all_digits(p) || p.size() > 3 || std::stoi(std::string(p)) > 255) return false;
    }
    return parts[0] == "127";
}

// ::1 in any of its spellings (0:0:0:0:0:0:0:1, ::0:1, leading zeros).
bool is_loopback_v6(std::string_view host) {
    std::vector<std::string_view> groups;
    std::size_t gap = host.find("::");
    if (gap != std::string_view::npos) {
        if (host.find("::", gap + 1) != std::string_view::npos) return false;
        auto head = host.substr(0, gap), tail = host.substr(gap + 2);
        std::vector<std::string_view> h = head.empty() ? std::vector<std::string_view>{} : split(head, ':');
        std::vector<std::string_view> t = tail.empty() ? std::vector<std::string_view>{} : split(tail, ':');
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
        if (g.empty() || g.size() > 4) return false;
        for (char c : g)
            if (!is_hex(c)) return false;
        auto value = std::stoul(std::string(g), nullptr, 16);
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
    return host.find(':') != std::string_view::npos;
}

std::string origin_of(const url_parts& u) {
    std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
    return u.scheme + "://" + host + ":" + std::to_string(u.port);
}

}  // namespace

std::optional<url_parts> parse_url(std::string_view url) {
    for (char c : url) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) return std::nullopt;
    }
    std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    url_parts u;
    u.scheme = to_lower(url.substr(0, sep));
    if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
    std::string_view rest = url.substr(sep + 3);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Credentials in a URL would travel and be logged with it; the program
    // never uses them.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host, port;
    if (!authority.empty() && authority.front() == '[') {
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
    if (port.empty()) {
        u.port = u.scheme == "https" ? 443 : 80;
    } else {
        if (!all_digits(port) || port.size() > 5) return std::nullopt;
        u.port = std::stoi(std::string(port));
        if (u.port < 1 || u.port > 65535) return std::nullopt;
    }

    target = target.substr(0, target.find('#'));
    bool rooted = !target.empty() && target.front() == '/';
    u.target.reserve(target.size() + 1);
    if (!rooted) u.target.push_back('/');
    u.target.append(target.data(), target.size());
    return u;
}

bool is_loopback_host(std::string_view host) {
    std::string h = to_lower(host);
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h == "localhost" || is_loopback_v4(h) || is_loopback_v6(h);
}

std::optional<std::string> url_refusal(std::string_view url) {
    auto u = parse_url(url);
    if (!u) return "adresse invalide : « " + std::string(url) + " »";
    if (u->scheme == "http" && !is_loopback_host(u->host))
        return "connexion non chiffrée refusée vers " + u->host + " : seules les adresses https:// sont acceptées";
    return std::nullopt;
}

std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
    std::string_view loc = trim(location);
    if (loc.empty()) return std::nullopt;
    std::size_t sep = loc.find("://");
    if (sep != std::string_view::npos && loc.find_first_of("/?#") == sep + 1) return std::string(loc);
    auto b = parse_url(base);
    if (!b) return std::nullopt;
    if (starts_with(loc, "//")) return b->scheme + ":" + std::string(loc);
    if (loc.front() == '/') return origin_of(*b) + std::string(loc);
    std::string path = b->target.substr(0, b->target.find('?'));
    if (loc.front() == '?') return origin_of(*b) + path + std::string(loc);
    return origin_of(*b) + path.substr(0, path.rfind('/') + 1) + std::string(loc);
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
        default: return "";
    }
}

}  // namespace tavelin::common
