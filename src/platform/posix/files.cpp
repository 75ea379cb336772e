#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "common/text.h"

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

std::optional<bool> entry_exists(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::nullopt;
}

file_ptr open_for_reading(const std::filesystem::path& path) { return file_ptr(std::fopen(path.c_str(), "rb")); }

file_ptr open_for_appending(const std::filesystem::path& path) { return file_ptr(std::fopen(path.c_str(), "ab")); }

void write_file_atomic(const std::filesystem::path& path, std::string_view content) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::filesystem::path tmp = path;
    tmp += ".tmp" + std::to_string(rng() % 1000000000ULL);
    int err = 0;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = errno;
    } else {
        for (std::size_t done = 0; done < content.size();) {
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                err = errno;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // On the disk before it takes the old file's name: after a power cut
        // the name must not point at an empty file.
        if (!err && ::fsync(fd) != 0) err = errno;
        if (::close(fd) != 0 && !err) err = errno;
        if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
        if (err) ::unlink(tmp.c_str());
    }
    if (err)
        throw file_error(common::path_text(path) + " : écriture impossible (" + std::generic_category().message(err) + ")");
    // And the new name itself.
    std::filesystem::path folder = path.parent_path();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace tavelin::platform
