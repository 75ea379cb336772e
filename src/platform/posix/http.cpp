#include "common/text_case.h"
#include "platform/http_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "common/text.h"
#include "common/url.h"
#include "platform/env.h"

namespace tavelin::platform::http_exchange {

namespace {

struct easy_deleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct slist_deleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct transfer {
    CURL* handle = nullptr;
    body_sink* sink = nullptr;
    std::chrono::steady_clock::duration patience{};
    std::chrono::steady_clock::time_point last_progress, deadline;
    curl_off_t seen_down = 0, seen_up = 0;
    bool stalled = false, late = false;
    std::string reason;
    std::string location;  // as the server wrote it: the portable part resolves it
};

// The length the answer announced, when it announced one.
std::optional<std::uint64_t> announced_length(CURL* h) {
    curl_off_t announced = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced < 0) return std::nullopt;
    return static_cast<std::uint64_t>(announced);
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<transfer*>(user);
    std::string_view line(data, size * n);
    // Every answer, an interim one included, begins with its status line:
    // the last one read is the answer's.
    if (common::starts_with(line, "HTTP/")) {
        t->sink->begin();
        t->location.clear();
        std::size_t code_at = line.find(' ');
        std::size_t text_at = code_at == std::string_view::npos ? code_at : line.find(' ', code_at + 1);
        t->reason = text_at == std::string_view::npos ? "" : std::string(common::trim(line.substr(text_at + 1)));
    } else if (common::to_lower(line.substr(0, 9)) == "location:") {
        t->location = std::string(common::trim(line.substr(9)));
    }
    return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<transfer*>(user);
    long code = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
    // Anything but the whole count ends the transfer (CURLE_WRITE_ERROR).
    return t->sink->take(static_cast<int>(code), std::string_view(data, size * n)) ? size * n : 0;
}

// Called about once a second and whenever data moves: a transfer in which
// nothing moved for the whole time-out, or still running at the deadline, is
// abandoned.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    if (now >= t->deadline) {
        t->late = true;
        return 1;
    }
    if (down != t->seen_down || up != t->seen_up) {
        t->seen_down = down;
        t->seen_up = up;
        t->last_progress = now;
        return 0;
    }
    if (now - t->last_progress < t->patience) return 0;
    t->stalled = true;
    return 1;
}

std::string describe(CURLcode rc, const char* detail, const common::url_parts& u, const limits& bounds,
                     const transfer& t) {
    std::string why = common::escape_controls(detail && *detail ? detail : curl_easy_strerror(rc));
    std::string where = u.host + ":" + std::to_string(u.port);
    if (t.late || (rc == CURLE_OPERATION_TIMEDOUT && std::chrono::steady_clock::now() >= t.deadline))
        return deadline_text(u, bounds.deadline_s);
    // Past the cap, or a file that refused the body.
    if (!t.sink->failure().empty()) return t.sink->failure();
    if (rc == CURLE_FILESIZE_EXCEEDED) return too_large_text(u, bounds.max_body);
    if (rc == CURLE_ABORTED_BY_CALLBACK && t.stalled) rc = CURLE_OPERATION_TIMEDOUT;
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: return timeout_text(u, bounds.timeout_s);
        case CURLE_COULDNT_RESOLVE_HOST: return "nom d'hôte introuvable : " + u.host;
        case CURLE_COULDNT_CONNECT: return "connexion impossible à " + where + " (" + why + ")";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "certificat du serveur " + u.host + " refusé (" + why + ")";
        case CURLE_SSL_CONNECT_ERROR: return "échec de la connexion sécurisée à " + where + " (" + why + ")";
        case CURLE_SSL_CACERT_BADFILE: return "certificats de confiance illisibles (" + why + ")";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: {
            std::string cut = t.sink->shortfall(announced_length(t.handle));
            return cut.empty() ? "connexion interrompue par " + where + " (" + why + ")" : cut;
        }
        default: return "erreur réseau avec " + where + " (" + why + ")";
    }
}

}  // namespace

answer perform(const std::string& url, const common::url_parts& u, const http_headers& headers,
               const std::string_view* post_body, const limits& bounds, body_sink& sink) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, easy_deleter> easy(curl_easy_init());
    if (!easy) throw http_error("bibliothèque réseau indisponible");
    CURL* h = easy.get();

    char detail[CURL_ERROR_SIZE] = {};
    transfer t;
    t.handle = h;
    t.sink = &sink;
    t.deadline = bounds.deadline;

    long timeout = bounds.timeout_s;
    auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(bounds.deadline - std::chrono::steady_clock::now());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // The time-out bounds the connection (TLS handshake included) and each
    // wait for data: a transfer in which nothing moved for that long is
    // abandoned, one that keeps flowing is not. (libcurl's own low-speed
    // limit averages over several seconds, too coarse for short time-outs.)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(timeout * 1000L, std::max<long>(left_ms.count(), 1)));
    // The deadline is watched by the progress callback; libcurl's own limit,
    // a little later, stands behind it.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max<long>(left_ms.count(), 1) + 2000L);
    // An announced length beyond the cap fails before any byte is read.
    if (sink.cap()) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap()));
    t.patience = std::chrono::seconds(timeout);
    t.last_progress = std::chrono::steady_clock::now();
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trusted roots are the system's; the standard OpenSSL variables may
    // name other ones, as for every OpenSSL program of the machine.
    auto ca_file = get_env("SSL_CERT_FILE");
    if (ca_file && !ca_file->empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file->c_str());
    auto ca_dir = get_env("SSL_CERT_DIR");
    if (ca_dir && !ca_dir->empty()) curl_easy_setopt(h, CURLOPT_CAPATH, ca_dir->c_str());
    // The machine itself is never reached through a proxy.
    if (common::is_loopback_host(u.host)) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

    std::unique_ptr<curl_slist, slist_deleter> list;
    auto add = [&](const std::string& line) {
        curl_slist* head = curl_slist_append(list.get(), line.c_str());
        if (!head) throw http_error("mémoire insuffisante");
        list.release();
        list.reset(head);
    };
    bool has_content_type = false;
    for (const auto& [name, value] : headers) {
        if (common::to_lower(name) == "content-type") has_content_type = true;
        add(value.empty() ? name + ";" : name + ": " + value);
    }
    // Only the caller's headers: no default content type, and no
    // "Expect: 100-continue" pause before a large body.
    if (post_body && !has_content_type) add("Content-Type:");
    add("Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    if (post_body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) throw http_error(describe(rc, detail, u, bounds, t));

    answer a;
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    // libcurl says so itself when the connection ends early; the comparison
    // keeps that true whatever it does.
    if (std::string cut = sink.shortfall(announced_length(h)); !cut.empty()) throw http_error(cut);
    a.response.status = static_cast<int>(code);
    a.response.reason = t.reason.empty() ? common::standard_reason(a.response.status) : t.reason;
    a.location = t.location;
    return a;
}

}  // namespace tavelin::platform::http_exchange
