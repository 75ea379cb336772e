#include "platform/identity_form.h"

namespace tavelin::platform {

// The development build has no window system of its own.
std::optional<identity_fields> identity_form(const identity_form_texts&, const std::string&, const std::string&) {
    return std::nullopt;
}

}  // namespace tavelin::platform
