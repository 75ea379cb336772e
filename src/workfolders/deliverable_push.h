// The push of the day's work: the files of the work folders in which the
// collaborator worked on the target day, sent to the server when it does not
// hold their content yet, in batches of bounded size.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"
#include "common/log.h"
#include "config/settings.h"

namespace tavelin::workfolders {

// Folder names (lower case) whose whole subtree is never visited.
inline constexpr std::array<std::string_view, 12> PUSH_SKIP_DIRS = {
    "bin", "env", "obj", "dist", "venv", "build", "target", "vendor", "coverage", "__pycache__", "node_modules",
    "site-packages"};
// File name endings (lower case) that are never sent.
inline constexpr std::array<std::string_view, 17> PUSH_SKIP_EXT = {
    ".key", ".pem", ".pfx", ".p12", ".jks", ".keystore", ".token", ".sqlite", ".sqlite3",
    ".db",  ".pyc", ".exe", ".dll", ".so",  ".log",      ".tmp",   ".lock"};
// Fragments of file names (lower case) that keep a file from being sent.
inline constexpr std::array<std::string_view, 5> PUSH_SKIP_NAMES = {"credential", "secret", "id_rsa", "id_ed25519",
                                                                    "password"};
inline constexpr std::uint64_t PUSH_MAX_FILE = 15'728'640;   // largest file sent
inline constexpr std::uint64_t PUSH_MAX_BATCH = 5'242'880;   // raw bytes per push request
inline constexpr std::size_t PUSH_MAX_FILES = 300;          // candidates per root and run

// A folder to upload: the client folder's name and the challenge number.
struct push_target {
    std::string client_hint;
    int challenge = 0;
    bool operator==(const push_target&) const = default;
};

// A file that passed the filters, with its size at the walk.
struct push_candidate {
    std::string rel;  // relative to the root, "/"-separated
    std::filesystem::path path;
    std::uint64_t size = 0;
};

struct push_collection {
    std::vector<push_candidate> candidates;
    std::vector<std::string> ignored;  // relative paths kept back, " (trop lourd)" for the size
    std::vector<std::string> links;    // relative paths of the links met, never followed
};

// The stage: pushes the work folders of the target day's tasks. Logs one line
// per target; a failure of one target is logged and the next goes on.
void push_work_folders(const config::settings& cfg, const json& data, const common::log_fn& log);

// root (as text, in the form this system writes paths) -> target, from the
// `cwds` of a `sessions` list, each read once "." and ".." are resolved; in
// code-point order of the roots.
std::map<std::string, push_target> push_targets(const json& sessions);

// The files under a root that may be sent, in walk order, at most
// PUSH_MAX_FILES; links, files and folders alike, are never followed.
push_collection _push_collect(const std::filesystem::path& root);

// The git blob fingerprint of some bytes: SHA-1 of "blob {size}\0{bytes}".
std::string _blob_sha(std::string_view bytes);

// The pieces of a path by Windows rules: "\" and "/" both separate, and a
// drive with its root ("C:\"), a UNC share ("\\server\share\") or a bare root
// ("\") is the first piece. "." pieces are dropped and ".." ones resolved
// against the piece before them, lexically.
std::vector<std::string> windows_path_pieces(std::string_view path);

}  // namespace tavelin::workfolders
