// Reading the members of a request: what a server function accepts as text
// or as a number, and what it refuses as a bad request.
#pragma once

#include <stdexcept>
#include <string>

#include "common/json_form.h"

namespace tavelin::devbackend {

// A request that breaks its function's contract (answered 400).
struct bad_request : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void require_object(const json& request);
// The member as trimmed text; "" when it is missing or not a text.
std::string text_member(const json& request, const char* key);
// As text_member; a bad request when it is empty.
std::string required_text(const json& request, const char* key);
// The member as a whole number (a fraction is truncated); the fallback for
// anything else.
long long number_member(const json& request, const char* key, long long fallback);

}  // namespace tavelin::devbackend
