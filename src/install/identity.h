// The collaborator's identity: the name the installer proposes, the form that
// asks for it, and the mode that changes it.
#pragma once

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

// The identity form pre-filled with the two texts: the identity typed, each
// text trimmed, when the collaborator pressed its button; no value when it was
// closed otherwise or cannot be shown.
std::optional<config::identity> ask_identity(const std::string& name, const std::string& email = "");

// Whether a text given as an address looks like one: a single "@" with text
// on both sides, and no white space or control character.
bool looks_like_email(std::string_view text);

// How the form is asked for, and how an information box is shown (text,
// title); the program's own by default, others in tests.
using identity_asker =
    std::function<std::optional<config::identity>(const std::string& name, const std::string& email)>;
using info_box = std::function<void(std::string_view text, std::string_view title)>;

// The text of the box that confirms a change of identity.
std::string identity_updated_text(const std::string& name, const std::string& email);

// --edit-identity: the form pre-filled with the current identity; the result
// written to config.json, sent with a heartbeat and confirmed in a box. A
// field left empty keeps its current value; a form closed without its button
// changes nothing. Always 0.
int edit_identity_mode(const identity_asker& ask, const info_box& box);

}  // namespace tavelin::install
