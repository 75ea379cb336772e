// The server functions of the local backend, one per contract: each takes the
// decoded request and answers a JSON object. A request that breaks its
// contract throws bad_request (answered 400).
#pragma once

#include <string>

#include "common/json_form.h"
#include "request_fields.h"
#include "store.h"

namespace tavelin::devbackend {

json send_report(store& db, const json& request);
json register_install(store& db, const json& request);
json get_settings(store& db, const json& request);
json get_deliverables(store& db, const json& request);
json get_trend(store& db, const json& request);
json get_challenges(store& db, const json& request);
json push_deliverables(store& db, const json& request);

// The function of that name, or nullptr.
using function_fn = json (*)(store&, const json&);
function_fn find_function(const std::string& name);

}  // namespace tavelin::devbackend
