// Copying one file the way the installer needs it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavelin::platform {

// Copies the file's content and its last-write time to `to`, replacing a file
// of that name. No value on success, else the system's description of the
// failure.
std::optional<std::string> copy_file_keeping_time(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tavelin::platform
