// HTTPS requests: POST with the caller's headers, GET, and a download
// streamed to a file.
//
// The server's certificate and host name are always verified against the
// system's trusted roots. Plain http:// is accepted only towards the machine
// itself (localhost, 127.0.0.0/8, ::1); any other http:// URL is refused
// before anything is sent. The time-out bounds the connection and each wait
// for data, not the whole exchange, so a large answer that keeps flowing is
// never cut.
//
// An answer, whatever its status, is a result; everything that keeps an
// answer from arriving (a refused URL, name resolution, connection, TLS
// verification, time-out, a file that cannot be written) throws http_error,
// whose text is a French description fit for a log line.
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

// One POST with the body as given and exactly the caller's headers (beside
// those the protocol itself needs: host, length, connection). Redirections
// are not followed.
http_response http_post(std::string_view url, const http_headers& headers, std::string_view body, int timeout_s);

// One GET; redirections are followed (a few at most, never from https:// down
// to http://), and the status is the last one's.
http_response http_get(std::string_view url, const http_headers& headers, int timeout_s);

// A GET whose body, when the final status is a success, is streamed into
// `destination`; the file is created or truncated before the request and
// holds nothing else. The result's body stays empty.
http_response http_download(std::string_view url, const http_headers& headers,
                            const std::filesystem::path& destination, int timeout_s);

}  // namespace tavelin::platform
