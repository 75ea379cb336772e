// The one way of calling a server function: a JSON object sent with an HTTPS
// POST, authenticated with the backend's publishable client key, and the
// function's decoded JSON answer returned. The client has no policy of its
// own: it retries nothing, keeps nothing between calls, and every failure
// reaches the caller as an exception whose text is what the caller logs. It
// records every call on the PC (server/call_record.h), as its caller judges
// the answer.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json_form.h"
#include "common/log.h"
#include "config/settings.h"

namespace tavelin::server {

// A failure of the exchange itself: missing setting, refused status, an
// answer that is not JSON. Network failures arrive as platform::http_error.
struct call_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Time-outs of the server functions, in seconds.
inline constexpr int REPORT_TIMEOUT_S = 180;
inline constexpr int INSTALL_TIMEOUT_S = 30;
inline constexpr int SETTINGS_TIMEOUT_S = 20;
inline constexpr int DELIVERABLES_TIMEOUT_S = 45;
inline constexpr int SUMMARIZE_TIMEOUT_S = 180;
inline constexpr int TREND_TIMEOUT_S = 30;
inline constexpr int CHALLENGES_TIMEOUT_S = 60;
inline constexpr int PUSH_MANIFEST_TIMEOUT_S = 60;
inline constexpr int PUSH_TIMEOUT_S = 180;
// The time-out bounds the wait for the server's work; once the answer flows,
// this much more is left to read it (8 MiB at most) before the whole
// exchange is given up: send-report, summarize and push 210 s, get-challenges
// and the push manifest 90 s, get-deliverables 75 s, register-install and
// get-trend 60 s, get-settings 50 s.
inline constexpr int CALL_READ_S = 30;

// How the caller takes an answer, for the record of the call.
enum class answer_taken { accepted, refused };

// What the caller tells the record of a call besides its payload.
struct call_note {
    // The day the payload is about (YYYY-MM-DD); empty for none.
    std::string day;
    // Whether the server refused what it was sent (skipped, not recorded, ok
    // false, bloque): the caller's own test of the answer. When it throws,
    // the caller cannot use the answer: the call is recorded as failed with
    // that reason (the caller then fails by itself, as before). Empty: every
    // answer is taken.
    std::function<answer_taken(const json& answer)> judge;
    // What the record shows of the payload when it must not be the payload
    // itself (a push's files: path, size and fingerprint); null: the payload.
    const json* recorded = nullptr;
    // Where a record that cannot be written is said.
    common::log_fn log;
};

// Sends `payload` to the function at `function`, authenticated with
// `supabase_key`; returns the answer's JSON value exactly as parsed (an
// object, normally, but a list or a number is returned as it is). Whatever
// the outcome, one record of the call is written once it ends.
json _post_json(const config::function_url& function, std::string_view supabase_key, const json& payload, int timeout,
                const call_note& note = {});

// The diagnostic's reachability probe of a function: the body "{}" with only
// the apikey and Content-Type headers (no Authorization), true exactly for an
// answer of status 200, whose body is not read. Recorded as every call is;
// never throws.
bool _probe_function(const config::function_url& function, std::string_view supabase_key, int timeout, int deadline);

}  // namespace tavelin::server
