// The local backend's HTTP face: the server functions under
// /functions/v1/<name>, the version manifest and the update packages of the
// dashboard host, and an admin API under /_admin/ with which tests script
// answers and read back what was received.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "common/json_form.h"
#include "store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tavelin::devbackend {

// One scripted answer of an endpoint (a function name, "version.json" or
// "updates"), used by the next request or the next `times` requests
// (0: until the next reset).
// A body sent piece by piece: `chunk` `count` times (0: until the client
// leaves), `every_ms` apart; with `length`, that length is announced, and
// the connection closes when the pieces run out before it.
struct streamed_body {
    std::string chunk;
    long long count = 0;
    long long every_ms = 0;
    std::optional<std::size_t> length;
};

struct scripted_answer {
    int status = 200;
    std::optional<streamed_body> stream;
    long long delay_ms = 0;
    std::optional<std::string> raw;  // the body exactly, instead of the function's answer
    std::optional<json> body;        // a JSON body instead of the function's answer
    json merge = json::object();     // members laid over the function's real answer
    json headers = json::object();
    std::string content_type = "application/json";
    long long times = 1;
};

class backend {
public:
    backend(std::filesystem::path data_dir, std::string key);

    // Registers every route on `server`, whose own address is `base_url`.
    void install(httplib::Server& server, const std::string& base_url);

private:
    bool function_authorized(const httplib::Request& req, const std::string& name) const;
    bool admin_authorized(const httplib::Request& req) const;
    std::optional<scripted_answer> next_script(const std::string& endpoint);
    // Answers a request of an endpoint: the script when there is one, else
    // `real` (which may throw bad_request); records the exchange.
    void answer(const std::string& endpoint, const httplib::Request& req, httplib::Response& res,
                const std::function<json()>& real);
    void record(const std::string& endpoint, const httplib::Request& req, int status);
    void admin(httplib::Server& server, const std::string& base_url);

    std::filesystem::path data_dir_;
    std::string key_;
    store db_;
    std::mutex mutex_;
    std::map<std::string, std::deque<scripted_answer>> scripts_;
    std::deque<json> requests_;
    std::size_t recorded_bytes_ = 0;
};

}  // namespace tavelin::devbackend
