// Files and folders at the system's edge, whatever characters their path
// holds: listed, sized and dated, opened with C stdio, read whole, replaced
// whole, and the few checked writes of the work-folder tree.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"

namespace tavelin::platform {

// The form of an absolute path that the system takes at any length: on
// Windows the "\\?\" form, past the 260 characters of ordinary paths (the
// Claude application's session folders are deep). Other paths are returned as
// they are.
std::filesystem::path os_path(const std::filesystem::path& path);

struct folder_entry {
    std::filesystem::path path;
    bool is_folder = false;  // a folder, or a link to one
    bool is_link = false;    // a symbolic link or a junction (not a cloud placeholder)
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

// An open stdio file, closed when its owner goes.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The file opened for binary reading; other programs may meanwhile read it,
// write it, rename it, delete it or replace it; empty when it cannot be
// opened.
file_ptr open_for_reading(const std::filesystem::path& path);
// Appends `bytes` to the file (created when missing) in one write, through a
// handle that can only append (FILE_APPEND_DATA on Windows, O_APPEND here):
// what other writers, in this process or others, append meanwhile falls
// before or after it, never inside. "" when done, else the system's reason.
std::string append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; no value when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);
// Reads and parses a JSON file (common::parse_json); no value when missing,
// unreadable or invalid.
std::optional<json> read_json_file(const std::filesystem::path& path, bool allow_bom);

struct file_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Replaces the file's content: written to a temporary file beside it, flushed
// to the disk, then renamed over it, so that neither a reader nor a power cut
// ever meets a half-written or empty file. Throws file_error, with the
// reason in French, when it cannot; the old content then stays.
void write_file_atomic(const std::filesystem::path& path, std::string_view content);

// What a path itself is, a link not followed. A symbolic link or a junction
// is a link; another reparse point (a file or folder of a cloud-synchronised
// folder) is the file or folder it stands for.
enum class path_kind { missing, file, folder, link, other };
path_kind kind_of(const std::filesystem::path& path);

// Creates one folder whose parent exists: "" when done, else the system's
// reason.
std::string create_folder(const std::filesystem::path& path);

// Replaces a file's whole content, creating it when missing: written to a
// hidden temporary file beside it, then renamed over the name, so that a link
// at that name (symbolic or hard) is replaced and what it leads to keeps its
// content. "" when done, else the system's reason.
std::string write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// A whole file's bytes, read only when it is an ordinary file (not a link)
// of at most `max_bytes`; a larger file is not loaded.
struct file_content {
    std::optional<std::string> bytes;  // no value: not read
    bool too_big = false;
    std::string error;  // the system's reason when it could not be read
};
file_content read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace tavelin::platform
