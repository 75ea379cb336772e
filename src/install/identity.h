// The collaborator's identity: the name the installer proposes, the form that
// asks for it, and the mode that changes it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace tavelin::install {

// A display name proposed from the Windows account: its display name as
// Windows gives it, else the user name with "." and "_" as blanks,
// title-cased; possibly empty.
std::string default_name();
// The same from given values: the account's display name, USERNAME and USER.
std::string proposed_name(const std::optional<std::string>& display, const std::optional<std::string>& username,
                          const std::optional<std::string>& user);

// How the form is asked for, and how an information box is shown (text,
// title); the program's own by default, others in tests.
using identity_asker =
    std::function<std::optional<config::identity>(const std::string& name, const std::string& email)>;
using info_box = std::function<void(std::string_view text, std::string_view title)>;

// The identity form pre-filled with the two texts: the identity typed, each
// text trimmed, when the collaborator pressed its button; no value when it was
// closed otherwise or cannot be shown. A name or an address that is not fit
// is refused with a warning, and the form shows again.
std::optional<config::identity> ask_identity(const std::string& name, const std::string& email = "");

// Whether a text given as an address looks like one: a single "@" with text
// on both sides, and no white space or control character.
bool looks_like_email(std::string_view text);

// The longest name and address taken, in characters.
inline constexpr std::size_t NAME_MAX_CHARS = 100;
inline constexpr std::size_t EMAIL_MAX_CHARS = 254;
// What makes a text unfit as a name or an address, in French ("le nom
// contient un caractère invisible ou de contrôle (U+202E)"), or no value: a
// character that logs escape (common::is_unshown), or too many characters.
// A name goes into every payload, box, menu label and notification.
std::optional<std::string> name_problem(std::string_view name);
std::optional<std::string> email_problem(std::string_view email);

// How the form tells what it refused: a warning box with this text; false
// when no box can be shown.
using warning_box = std::function<bool(std::string_view text)>;
// The form, asked again with what was typed until its name and address are
// fit (an empty field is: it keeps the current value), each refusal told in
// `warn`; no value when the form was closed otherwise or nothing can be shown.
std::optional<config::identity> ask_until_fit(const identity_asker& form, const warning_box& warn,
                                              std::string name, std::string email);


// The text of the box that confirms a change of identity.
std::string identity_updated_text(const std::string& name, const std::string& email);

// --edit-identity: the form pre-filled with the current identity; the result
// written to config.json, sent with a heartbeat and confirmed in a box. A
// field left empty keeps its current value; a form closed without its button
// changes nothing. Always 0.
int edit_identity_mode(const identity_asker& ask, const info_box& box);

}  // namespace tavelin::install
