// The collaborator's identity as the installer proposes and asks for it.
#pragma once

#include <optional>
#include <string>

#include "common/json_form.h"

namespace tavelin::install {

// A display name proposed from the Windows account: the user name with "."
// and "_" as blanks, title-cased; possibly empty.
std::string default_name();

// The identity form pre-filled with the two texts: a record with
// `collaborator` and `collaborator_email` when the collaborator confirmed it,
// no value when it was closed otherwise or cannot be shown.
std::optional<json> ask_identity(const std::string& name, const std::string& email = "");

}  // namespace tavelin::install
