// Opening files for reading with C stdio, whatever characters their path holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavelin::platform {

// The form of an absolute path that the system takes at any length: on
// Windows the "\\?\" form, past the 260 characters of ordinary paths (the
// Claude application's session folders are deep). Other paths are returned as
// they are.
std::filesystem::path os_path(const std::filesystem::path& path);

struct folder_entry {
    std::filesystem::path path;
    bool is_folder = false;  // a folder, or a link to one
    bool is_link = false;    // a symbolic link or another reparse point
};
// The entries of a folder, in the order the system lists them; no value
// when it cannot be listed. Works at any path length.
std::optional<std::vector<folder_entry>> list_folder(const std::filesystem::path& folder);

struct file_info {
    std::uint64_t size = 0;
    std::int64_t mtime_us = 0;  // last write, microseconds since 1970
};
// Size and last write of a file (links followed); no value when unreadable.
std::optional<file_info> stat_file(const std::filesystem::path& path);

// The file opened for binary reading, letting other programs write it
// meanwhile; nullptr when it cannot be opened.
std::FILE* open_for_reading(const std::filesystem::path& path);
// The file opened for binary appending (created when missing), shared with
// other writers; nullptr when it cannot be opened.
std::FILE* open_for_appending(const std::filesystem::path& path);

}  // namespace tavelin::platform
