#include "platform/files.h"

#include <share.h>
#include <stdio.h>

namespace tavelin::platform {

std::FILE* open_for_reading(const std::filesystem::path& path) {
    // Shared for reading and writing: the transcripts are written while we read.
    return _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
}

std::FILE* open_for_appending(const std::filesystem::path& path) {
    // Two runs of the same day append to the same log.
    return _wfsopen(path.c_str(), L"ab", _SH_DENYNO);
}

}  // namespace tavelin::platform
