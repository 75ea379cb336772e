// The collaborator's work-folder tree: the folders and instruction files that
// the server lists, made to exist under the work root. Additive only: nothing
// is ever deleted or moved.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"
#include "common/log.h"
#include "config/settings.h"

namespace tavelin::workfolders {

// The folder under which the tree lies: the record's `work_root` (with "~"
// and %NAME% expanded) or, when it is empty, Documents\Ostrane in the home
// folder.
std::filesystem::path work_root(const config::settings& cfg);

// What one synchronisation takes on. A server lists a collaborator's clients,
// their challenges (at most nine each) and a few folders and instruction files
// in each: a few hundred entries, a handful of levels deep. The limits are
// far above that and keep a wrong or hostile list from holding the daily run,
// whose report must still be sent within the scheduled task's ten minutes.
inline constexpr std::size_t WORK_TREE_MAX_DEPTH = 32;      // pieces of one entry
inline constexpr std::size_t WORK_TREE_MAX_ENTRIES = 5000;  // folders and files together
inline constexpr std::chrono::seconds WORK_TREE_TIME_LIMIT{60};

struct tree_limits {
    std::size_t depth = WORK_TREE_MAX_DEPTH;
    std::size_t entries = WORK_TREE_MAX_ENTRIES;
    std::chrono::milliseconds time = WORK_TREE_TIME_LIMIT;
};

// Makes the local tree match the server's list; the number of folders
// created. Server failures and refused entries are logged and contained; an
// answer of the wrong shape, a file entry that is not text or an existing
// file that is not UTF-8 ends the call with an exception.
int ensure_work_folders(const config::settings& cfg, const common::log_fn& log = {});
int ensure_work_folders(const config::settings& cfg, const common::log_fn& log, const tree_limits& limits);

// The pieces of a "/"-separated path from the server when every one of them
// names an ordinary entry below the root: no "." or ".." piece (separators in
// a row count as one, a trailing one as none), no leading separator, no
// backslash route out, no drive or stream (":"), no device name, no piece
// ending in a dot or a space. No value otherwise.
std::optional<std::vector<std::string>> safe_pieces(std::string_view entry);

}  // namespace tavelin::workfolders
