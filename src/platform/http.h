// HTTPS requests: POST with the caller's headers, GET, and a download
// streamed to a file.
//
// The server's certificate and host name are always verified against the
// system's trusted roots. Plain http:// is accepted only towards the machine
// itself (localhost, 127.0.0.0/8, ::1); any other http:// URL is refused
// before anything is sent.
//
// Two clocks bound an exchange: the time-out bounds the connection and each
// wait for data, and the deadline the whole exchange, redirections included,
// so that a server trickling its answer cannot hold the caller for ever. An
// answer kept in memory is capped at `max_body` bytes; a download goes to its
// file uncapped. A body shorter than its announced length fails the exchange.
//
// An answer, whatever its status, is a result; everything that keeps an
// answer from arriving whole (a refused URL, name resolution, connection, TLS
// verification, time-out, deadline, a body too large or cut short, a file
// that cannot be written) throws http_error, whose text is a French
// description fit for a log line (server texts in it have their control
// characters escaped).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavelin::platform {

struct http_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using http_headers = std::vector<std::pair<std::string, std::string>>;

struct http_response {
    int status = 0;
    std::string reason;  // the status line's text ("Not Found"), or a standard one
    std::string body;    // empty for a download
};

inline bool is_success(int status) { return status >= 200 && status <= 299; }

// The largest answer kept in memory, unless the caller says otherwise: the
// server's answers and the version manifest are JSON of a few kilobytes; the
// largest a server sends in earnest, a push manifest listing a folder's
// files (about 110 bytes a file), holds some 75,000 files in 8 MiB, and is
// read in about a second.
inline constexpr std::size_t MAX_ANSWER_BYTES = 8u << 20;

struct http_bounds {
    int timeout_s = 20;                         // the connection and each wait for data
    int deadline_s = 60;                        // the whole exchange
    std::size_t max_body = MAX_ANSWER_BYTES;    // ignored by a download
};

// One POST with the body as given and exactly the caller's headers (beside
// those the protocol itself needs: host, length, connection). Redirections
// are not followed.
http_response http_post(std::string_view url, const http_headers& headers, std::string_view body,
                        const http_bounds& bounds);

// One GET; redirections are followed (a few at most, never from https:// down
// to http://), and the status is the last one's.
http_response http_get(std::string_view url, const http_headers& headers, const http_bounds& bounds);

// A GET whose body, when the final status is a success, is streamed into
// `destination`; the file is created or truncated before the request and
// holds nothing else. The result's body stays empty.
http_response http_download(std::string_view url, const http_headers& headers,
                            const std::filesystem::path& destination, const http_bounds& bounds);

}  // namespace tavelin::platform
