// The requests as the program makes them, over one exchange of this system's
// body: what may be called, what headers may say, which redirections are
// followed, and the bounds every exchange keeps to.
#include "platform/http.h"

#include "common/convert.h"
#include "common/text.h"
#include "platform/http_exchange.h"

namespace tavelin::platform {

namespace http_exchange {

namespace {

std::string where(const common::url_parts& u) { return u.host + ":" + std::to_string(u.port); }

}  // namespace

std::string timeout_text(const common::url_parts& u, int timeout_s) {
    return "délai dépassé : pas de réponse de " + where(u) + " en " + std::to_string(timeout_s) + " s";
}

std::string deadline_text(const common::url_parts& u, int deadline_s) {
    return "délai dépassé : échange avec " + where(u) + " non terminé en " + std::to_string(deadline_s) + " s";
}

std::string too_large_text(const common::url_parts& u, std::size_t max_body) {
    std::string size = max_body % (1u << 20) == 0   ? std::to_string(max_body >> 20) + " Mio"
                       : max_body % (1u << 10) == 0 ? std::to_string(max_body >> 10) + " Kio"
                                                    : std::to_string(max_body) + " octets";
    return "réponse de " + where(u) + " trop volumineuse (plus de " + size + ")";
}

std::string short_body_text(const common::url_parts& u, std::uint64_t received, std::uint64_t announced) {
    return "réponse tronquée par " + where(u) + " : " + std::to_string(received) + " octet(s) reçu(s) sur " +
           std::to_string(announced) + " annoncé(s)";
}

bool body_sink::take(int status, std::string_view bytes) {
    received_ += bytes.size();
    if (!file_) {
        if (max_body_ && body_->size() + bytes.size() > max_body_) {
            failure_ = too_large_text(u_, max_body_);
            return false;
        }
        body_->append(bytes);
        return true;
    }
    if (!is_success(status)) return true;
    file_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!*file_) {
        failure_ = "écriture du fichier téléchargé impossible";
        return false;
    }
    return true;
}

std::string body_sink::shortfall(std::optional<std::uint64_t> announced) const {
    return announced && received_ < *announced ? short_body_text(u_, received_, *announced) : std::string();
}

}  // namespace http_exchange

namespace {

using http_exchange::answer;
using clock = std::chrono::steady_clock;

constexpr int MAX_REDIRECTS = 5;

http_exchange::limits limits_of(const http_bounds& b, bool capped) {
    int timeout = b.timeout_s > 0 ? b.timeout_s : 1;
    int deadline = b.deadline_s > 0 ? b.deadline_s : timeout;
    return {timeout, deadline, clock::now() + std::chrono::seconds(deadline), capped ? b.max_body : 0};
}

answer request(const std::string& url, const http_headers& headers, const std::string_view* post_body,
               const http_exchange::limits& bounds, std::string* body, std::ofstream* file) {
    if (auto why = common::url_refusal(url)) throw http_error(common::escape_controls(*why));
    const common::url_parts u = *common::parse_url(url);
    // A line break in a header would start another header, or the body.
    for (const auto& [name, value] : headers) {
        if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            throw http_error("en-tête de requête invalide : " + common::escape_controls(name));
    }
    if (clock::now() >= bounds.deadline) throw http_error(http_exchange::deadline_text(u, bounds.deadline_s));
    http_exchange::body_sink sink(u, body, file, bounds.max_body);
    answer a = http_exchange::perform(url, u, headers, post_body, bounds, sink);
    // The status line's text and the Location come from the server.
    a.response.reason = common::shown_text(a.response.reason);
    return a;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

http_response get_following(std::string_view url, const http_headers& headers, const http_exchange::limits& bounds,
                            std::string* body, std::ofstream* file) {
    std::string current(url);
    for (int hop = 0;; ++hop) {
        if (body) body->clear();
        answer a = request(current, headers, nullptr, bounds, body, file);
        if (!is_redirect(a.response.status) || a.location.empty()) return std::move(a.response);
        if (hop == MAX_REDIRECTS) throw http_error("trop de redirections depuis " + std::string(url));
        auto next = common::resolve_location(current, a.location);
        if (!next) throw http_error("redirection illisible : " + common::shown_text(a.location));
        auto from = common::parse_url(current), to = common::parse_url(*next);
        if (from && to && from->scheme == "https" && to->scheme != "https")
            throw http_error("redirection vers une adresse non chiffrée refusée : " + common::shown_text(*next));
        current = *next;
    }
}

}  // namespace

http_response http_post(std::string_view url, const http_headers& headers, std::string_view body,
                        const http_bounds& bounds) {
    std::string answer_body;
    http_response r =
        request(std::string(url), headers, &body, limits_of(bounds, true), &answer_body, nullptr).response;
    r.body = std::move(answer_body);
    return r;
}

http_response http_get(std::string_view url, const http_headers& headers, const http_bounds& bounds) {
    std::string answer_body;
    http_response r = get_following(url, headers, limits_of(bounds, true), &answer_body, nullptr);
    r.body = std::move(answer_body);
    return r;
}

http_response http_download(std::string_view url, const http_headers& headers,
                            const std::filesystem::path& destination, const http_bounds& bounds) {
    std::ofstream file(destination, std::ios::binary | std::ios::trunc);
    if (!file) throw http_error("impossible de créer le fichier " + common::path_text(destination));
    http_response r = get_following(url, headers, limits_of(bounds, false), nullptr, &file);
    file.close();
    if (!file) throw http_error("écriture du fichier téléchargé impossible : " + common::path_text(destination));
    return r;
}

}  // namespace tavelin::platform
