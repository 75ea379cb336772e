// Opening files for reading with C stdio, whatever characters their path holds.
#pragma once

#include <cstdio>
#include <filesystem>

namespace tavelin::platform {

// The file opened for binary reading, letting other programs write it
// meanwhile; nullptr when it cannot be opened.
std::FILE* open_for_reading(const std::filesystem::path& path);
// The file opened for binary appending (created when missing), shared with
// other writers; nullptr when it cannot be opened.
std::FILE* open_for_appending(const std::filesystem::path& path);

}  // namespace tavelin::platform
