// The server functions of the local backend, one per contract: each takes the
// decoded request and answers a JSON object. A request that breaks its
// contract throws bad_request (answered 400).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "common/json_form.h"
#include "store.h"

namespace tavelin::devbackend {

struct bad_request : std::runtime_error {
    using std::runtime_error::runtime_error;
};

json send_report(store& db, const json& request);
json register_install(store& db, const json& request);
json get_settings(store& db, const json& request);
json get_deliverables(store& db, const json& request);
json get_trend(store& db, const json& request);
json get_challenges(store& db, const json& request);
json push_deliverables(store& db, const json& request);
// Rule-based and deterministic: the same day always gets the same evaluation.
json summarize(const json& request);

// The function of that name, or nullptr.
using function_fn = json (*)(store&, const json&);
function_fn find_function(const std::string& name);

// The git blob fingerprint of some bytes.
std::string blob_sha(const std::string& bytes);
std::string sha256_hex(const std::string& bytes);

}  // namespace tavelin::devbackend
