// What each system's body of the HTTP requests (posix/http.cpp,
// win32/http.cpp) gives the portable part (http.cpp): one exchange, with no
// redirection followed. The portable part checks the URL and the headers
// before, and follows redirections after.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "common/url.h"
#include "platform/http.h"

namespace tavelin::platform::http_exchange {

// The bounds of one request, with the deadline as an instant: the exchange's
// redirections share it.
struct limits {
    int timeout_s;
    int deadline_s;  // for the description
    std::chrono::steady_clock::time_point deadline;
    std::size_t max_body;  // 0: none
};

struct answer {
    http_response response;  // its body stays empty: it went to `body` or `file`
    std::string location;    // the Location header, when there is one
};

// One request to `url`, whose pieces are `u` (a URL the program may call),
// with headers that hold no line break. A POST of *post_body when it is
// given, a GET otherwise. The answer's body is appended to *body (at most
// max_body bytes), or written to *file when its status is a success (and
// dropped otherwise). Throws http_error, with a French description, when no
// whole answer arrives in time.
answer perform(const std::string& url, const common::url_parts& u, const http_headers& headers,
               const std::string_view* post_body, const limits& bounds, std::string* body, std::ofstream* file);

// The descriptions both systems give.
std::string timeout_text(const common::url_parts& u, int timeout_s);
std::string deadline_text(const common::url_parts& u, int deadline_s);
std::string too_large_text(const common::url_parts& u, std::size_t max_body);
std::string short_body_text(const common::url_parts& u, std::uint64_t received, std::uint64_t announced);

}  // namespace tavelin::platform::http_exchange
