// What each system's body of the file functions (posix/files.cpp,
// win32/files.cpp) gives the portable part (files.cpp): one file replaced
// through a temporary one. The portable part names the temporary file and
// says what a failure means.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavelin::platform::file_replace {

// Writes `content` to the new file `tmp` (in the same folder as `path`) and
// gives it the name `path` in one step: a link at that name is replaced,
// never written through, and the other names of a hard-linked file keep their
// content. `durable`: on the disk before it takes the name, and the name
// itself after, so that after a power cut the name never points at an empty
// file. On failure `tmp` is removed and `path` keeps what it held. "" when
// done, else the system's reason.
std::string replace_through(const std::filesystem::path& tmp, const std::filesystem::path& path,
                            std::string_view content, bool durable);

}  // namespace tavelin::platform::file_replace
