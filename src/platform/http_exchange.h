// What each system's body of the HTTP requests (posix/http.cpp,
// win32/http.cpp) gives the portable part (http.cpp): one exchange, with no
// redirection followed. The portable part checks the URL and the headers
// before, and follows redirections after.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "common/url.h"
#include "platform/http.h"

namespace tavelin::platform::http_exchange {

struct answer {
    http_response response;  // its body stays empty: it went to `body` or `file`
    std::string location;    // the Location header, when there is one
};

// One request to `url`, whose pieces are `u` (a URL the program may call),
// with headers that hold no line break. A POST of *post_body when it is
// given, a GET otherwise. The answer's body is appended to *body, or written
// to *file when its status is a success (and dropped otherwise). Throws
// http_error, with a French description, when no answer arrives.
answer perform(const std::string& url, const common::url_parts& u, const http_headers& headers,
               const std::string_view* post_body, int timeout_s, std::string* body, std::ofstream* file);

}  // namespace tavelin::platform::http_exchange
