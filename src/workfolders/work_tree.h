// The collaborator's work-folder tree: the folders and instruction files that
// the server lists, made to exist under the work root. Additive only: nothing
// is ever deleted or moved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"
#include "common/log.h"

namespace tavelin::workfolders {

// The folder under which the tree lies: the record's `work_root` (with "~"
// and %NAME% expanded) or, when it is empty, Documents\Ostrane in the home
// folder.
std::filesystem::path work_root(const json& cfg);

// Makes the local tree match the server's list; the number of folders
// created. Server failures and refused entries are logged and contained; an
// answer of the wrong shape, a file entry that is not text or an existing
// file that is not UTF-8 ends the call with an exception.
int ensure_work_folders(const json& cfg, const common::log_fn& log = {});

// The pieces of a "/"-separated path from the server when every one of them
// names an ordinary entry below the root: no empty, "." or ".." piece, no
// backslash route out, no drive or stream (":"), no device name, no piece
// ending in a dot or a space. No value otherwise.
std::optional<std::vector<std::string>> safe_pieces(std::string_view entry);

}  // namespace tavelin::workfolders
