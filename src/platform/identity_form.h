// The identity form: one small window with two fields and one button.
#pragma once

#include <optional>
#include <string>

namespace tavelin::platform {

// What the form says; the caller's words.
struct identity_form_texts {
    std::string title, heading, note, name_label, email_label, button;
};

// What the two fields held when the button was pressed, untrimmed.
struct identity_fields {
    std::string name, email;
};

// Shows the form pre-filled with `name` and `email` and waits until it is
// closed: the fields when the button closed it; no value when it was closed
// in any other way or cannot be shown (no desktop, no window system).
std::optional<identity_fields> identity_form(const identity_form_texts& texts, const std::string& name,
                                             const std::string& email);

}  // namespace tavelin::platform
