// The daily evaluation's stand-in: rule-based and deterministic, so that the
// same day always gets the same evaluation.
#pragma once

#include "common/json_form.h"

namespace tavelin::devbackend {

// The daily objective the backend publishes, and the one an evaluation
// assumes when its request names none, in minutes.
inline constexpr long long DEFAULT_OBJECTIVE = 120;

json summarize(const json& request);

}  // namespace tavelin::devbackend
