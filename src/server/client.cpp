#include "server/client.h"

#include "common/failure.h"
#include "common/text.h"
#include "platform/http.h"
#include "platform/local_time.h"
#include "server/call_record.h"

namespace tavelin::server {

namespace {

json call(const config::function_url& function, std::string_view supabase_key, const json& payload, int timeout) {
    const std::string url(common::trim(function.url));
    const std::string key(common::trim(supabase_key));
    // Also when it is the key that is missing: the message names the function.
    if (url.empty() || key.empty()) throw call_error(std::string("config manquante : ") + function.key);

    // Pure ASCII on the wire: every non-ASCII character travels as a \u escape.
    std::string body = common::dump_line(payload);
    platform::http_headers headers = {
        {"apikey", key},
        {"Authorization", "Bearer " + key},
        {"Content-Type", "application/json"},
    };
    platform::http_response answer =
        platform::http_post(url, headers, body, {timeout, timeout + CALL_READ_S, platform::MAX_ANSWER_BYTES});
    if (!platform::is_success(answer.status)) {
        std::string status = "HTTP " + std::to_string(answer.status);
        throw call_error(answer.reason.empty() ? status : status + " " + answer.reason);
    }

    std::string_view text = answer.body;
    if (common::starts_with(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!common::is_valid_utf8(text)) throw call_error("réponse du serveur illisible : texte non UTF-8");
    if (common::trim(text).empty()) throw call_error("réponse du serveur vide");
    auto value = common::parse_json(text, false);
    if (!value) {
        std::string start = common::escape_controls(common::cp_head(common::collapse_spaces(text), 60));
        throw call_error("réponse du serveur illisible : JSON invalide (« " + start + " »)");
    }
    return std::move(*value);
}

// The record of one call, once it ended with `result`.
void record_call(const common::date_time& at, const config::function_url& function, const call_note& note,
                 const json& payload, const std::string& result) {
    append_call_record(call_record(at, function.name, note.day, result, note.recorded ? *note.recorded : payload),
                       note.log);
}

}  // namespace

json _post_json(const config::function_url& function, std::string_view supabase_key, const json& payload, int timeout,
                const call_note& note) {
    const common::date_time at = platform::now_local();
    auto record = [&](const std::string& result) { record_call(at, function, note, payload, result); };
    json answer;
    try {
        answer = call(function, supabase_key, payload, timeout);
    } catch (...) {
        record(failure_result(common::current_failure()));
        throw;
    }
    std::string result = RESULT_ACCEPTED;
    try {
        if (note.judge && note.judge(answer) == answer_taken::refused) result = RESULT_REFUSED;
    } catch (...) {
        result = failure_result(common::current_failure());
    }
    record(result);
    return answer;
}

bool _probe_function(const config::function_url& function, std::string_view supabase_key, int timeout, int deadline) {
    const common::date_time at = platform::now_local();
    const json payload = json::object();
    std::string result;
    bool reachable = false;
    try {
        const std::string url(common::trim(function.url));
        if (url.empty()) throw call_error(std::string("config manquante : ") + function.key);
        platform::http_headers headers = {{"apikey", std::string(supabase_key)}, {"Content-Type", "application/json"}};
        const int status = platform::http_post(url, headers, "{}", {timeout, deadline}).status;
        reachable = status == 200;
        result = reachable ? RESULT_ACCEPTED : failure_result("HTTP " + std::to_string(status));
    } catch (...) {
        result = failure_result(common::current_failure());
    }
    try {
        record_call(at, function, {}, payload, result);
    } catch (...) {
        // The record says why it could not be written where it can; the probe's answer stands.
    }
    return reachable;
}

}  // namespace tavelin::server
