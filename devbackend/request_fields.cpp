/*
 * Reads request members leniently or strictly: optional ones fall back to a default, required ones
 * throw bad_request.
 */
#include "request_fields.h"

#include "common/text.h"

namespace tavelin::devbackend {

using common::member;

void require_object(const json& request) {
    if (!request.is_object()) throw bad_request("objet JSON attendu");
}

std::string text_member(const json& request, const char* key) {
    const json& v = member(request, key);
    return v.is_string() ? std::string(common::trim(v.get<std::string>())) : std::string();
}

// A text made only of blanks counts as missing, because text_member trims it first.
std::string required_text(const json& request, const char* key) {
    std::string v = text_member(request, key);
    if (v.empty()) throw bad_request(std::string("champ manquant : ") + key);
    return v;
}

// 2.9 gives 2 and -2.9 gives -2; the text "5" is not converted and gives the fallback.
long long number_member(const json& request, const char* key, long long fallback) {
    const json& v = member(request, key);
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>();
    if (v.is_number_float()) return static_cast<long long>(v.get<double>());
    return fallback;
}

}  // namespace tavelin::devbackend
