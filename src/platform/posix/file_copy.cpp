/*
 * Copies a file over any existing target, then sets the copy's modification time from the source;
 * a failed copy returns the system's message.
 */
#include "platform/file_copy.h"

#include <system_error>

namespace tavelin::platform {

std::optional<std::string> copy_file_keeping_time(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::last_write_time(to, std::filesystem::last_write_time(from, ec), ec);
    if (ec) return ec.message();
    return std::nullopt;
}

}  // namespace tavelin::platform
