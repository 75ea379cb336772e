// What each system's body of the HTTP requests (posix/http.cpp,
// win32/http.cpp) gives the portable part (http.cpp): one exchange, with no
// redirection followed. The portable part checks the URL and the headers
// before, and follows redirections after.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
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
    http_response response;  // its body stays empty: it went to the sink
    std::string location;    // the Location header, when there is one
};

// Where an answer's body goes, counted as it arrives: appended to `body`, at
// most `max_body` bytes (0: no cap), or else written to `file` when the
// answer is a success (an error page's or a redirection's body is dropped).
// Both systems' bodies feed it, and take from it what a failure means.
class body_sink {
public:
    body_sink(const common::url_parts& u, std::string* body, std::ofstream* file, std::size_t max_body)
        : u_(u), body_(body), file_(file), max_body_(max_body) {}

    // The most the body may hold, so that a longer announced length fails
    // before anything is read; 0: none.
    std::size_t cap() const { return file_ ? 0 : max_body_; }
    // Another answer begins (after an interim one): none of it received yet.
    void begin() { received_ = 0; }
    // The next bytes of an answer whose status is `status`. False when they
    // cannot be kept (past the cap, or the file refuses them): failure() then
    // describes it.
    bool take(int status, std::string_view bytes);
    const std::string& failure() const { return failure_; }
    // The description of an answer that ended before the length it
    // announced; "" when it is whole, or announced none.
    std::string shortfall(std::optional<std::uint64_t> announced) const;

private:
    const common::url_parts& u_;
    std::string* body_;
    std::ofstream* file_;
    std::size_t max_body_;
    std::uint64_t received_ = 0;  // the answer's body bytes, kept or not
    std::string failure_;
};

// One request to `url`, whose pieces are `u` (a URL the program may call),
// with headers that hold no line break. A POST of *post_body when it is
// given, a GET otherwise. The answer's body goes to `sink`. Throws
// http_error, with a French description, when no whole answer arrives in
// time.
answer perform(const std::string& url, const common::url_parts& u, const http_headers& headers,
               const std::string_view* post_body, const limits& bounds, body_sink& sink);

// The descriptions both systems give.
std::string timeout_text(const common::url_parts& u, int timeout_s);
std::string deadline_text(const common::url_parts& u, int deadline_s);
std::string too_large_text(const common::url_parts& u, std::size_t max_body);
std::string short_body_text(const common::url_parts& u, std::uint64_t received, std::uint64_t announced);

}  // namespace tavelin::platform::http_exchange
