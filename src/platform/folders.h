// The user's folders and identity variables. The Windows names are the ones
// read; in the Linux build each falls back on its Linux equivalent only where
// it is unset (HOME, TMPDIR, the host name, USER), so that a test lays out a
// throw-away profile the same way on both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavelin::platform {

// One of USERPROFILE, LOCALAPPDATA, APPDATA, TEMP, COMPUTERNAME, USERNAME
// (or any other variable, read as it is).
std::optional<std::string> profile_env(std::string_view name);

// The display name of the logged-on account as the system knows it (a
// directory's "first name last name"), untrimmed; no value when the system
// has none or cannot say.
std::optional<std::string> account_display_name();

}  // namespace tavelin::platform
