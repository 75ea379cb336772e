#include "platform/files.h"

#include <sys/stat.h>

namespace tavelin::platform {

std::filesystem::path os_path(const std::filesystem::path& path) { return path; }

std::optional<std::vector<folder_entry>> list_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<folder_entry> out;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        std::error_code type_ec;
        out.push_back({it->path(), it->is_directory(type_ec), it->is_symlink(type_ec)});
    }
    if (ec) return std::nullopt;
    return out;
}

std::optional<file_info> stat_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return file_info{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1000};
}

file_ptr open_for_reading(const std::filesystem::path& path) { return file_ptr(std::fopen(path.c_str(), "rb")); }

file_ptr open_for_appending(const std::filesystem::path& path) { return file_ptr(std::fopen(path.c_str(), "ab")); }

}  // namespace tavelin::platform
