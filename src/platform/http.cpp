// The requests as the program makes them, over one exchange of this system's
// body: what may be called, what headers may say, and which redirections are
// followed.
#include "platform/http.h"

#include "common/text.h"
#include "platform/http_exchange.h"

namespace tavelin::platform {

namespace {

using http_exchange::answer;

constexpr int MAX_REDIRECTS = 5;

answer request(const std::string& url, const http_headers& headers, const std::string_view* post_body,
               int timeout_s, std::string* body, std::ofstream* file) {
    if (auto why = common::url_refusal(url)) throw http_error(*why);
    const common::url_parts u = *common::parse_url(url);
    // A line break in a header would start another header, or the body.
    for (const auto& [name, value] : headers) {
        if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            throw http_error("en-tête de requête invalide : " + name);
    }
    return http_exchange::perform(url, u, headers, post_body, timeout_s, body, file);
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

http_response get_following(std::string_view url, const http_headers& headers, int timeout_s, std::string* body,
                            std::ofstream* file) {
    std::string current(url);
    for (int hop = 0;; ++hop) {
        if (body) body->clear();
        answer a = request(current, headers, nullptr, timeout_s, body, file);
        if (!is_redirect(a.response.status) || a.location.empty()) return std::move(a.response);
        if (hop == MAX_REDIRECTS) throw http_error("trop de redirections depuis " + std::string(url));
        auto next = common::resolve_location(current, a.location);
        if (!next) throw http_error("redirection illisible : " + a.location);
        auto from = common::parse_url(current), to = common::parse_url(*next);
        if (from && to && from->scheme == "https" && to->scheme != "https")
            throw http_error("redirection vers une adresse non chiffrée refusée : " + *next);
        current = *next;
    }
}

}  // namespace

http_response http_post(std::string_view url, const http_headers& headers, std::string_view body, int timeout_s) {
    std::string answer_body;
    http_response r = request(std::string(url), headers, &body, timeout_s, &answer_body, nullptr).response;
    r.body = std::move(answer_body);
    return r;
}

http_response http_get(std::string_view url, const http_headers& headers, int timeout_s) {
    std::string answer_body;
    http_response r = get_following(url, headers, timeout_s, &answer_body, nullptr);
    r.body = std::move(answer_body);
    return r;
}

http_response http_download(std::string_view url, const http_headers& headers,
                            const std::filesystem::path& destination, int timeout_s) {
    std::ofstream file(destination, std::ios::binary | std::ios::trunc);
    if (!file) throw http_error("impossible de créer le fichier " + common::path_text(destination));
    http_response r = get_following(url, headers, timeout_s, nullptr, &file);
    file.close();
    if (!file) throw http_error("écriture du fichier téléchargé impossible : " + common::path_text(destination));
    return r;
}

}  // namespace tavelin::platform
