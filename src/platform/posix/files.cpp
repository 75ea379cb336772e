/*
 * Lists, inspects, reads, appends to and replaces files through POSIX calls. Failures come back as
 * values: no value from the queries, the system's error text from the writers, where an empty
 * string means success. Replacement goes through a temporary file and a rename, so a reader of the
 * final path finds either the old content or the new one.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_replace.h"
#include "platform/posix/handles.h"

namespace tavelin::platform {

std::filesystem::path os_path(const std::filesystem::path& path) { return path; }

std::optional<std::vector<folder_entry>> list_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<folder_entry> out;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        // Kept apart from ec: an entry whose type cannot be read is still listed, with false
        // flags.
        std::error_code type_ec;
        // is_directory follows links, so a link to a folder has both flags set.
        out.push_back({it->path(), it->is_directory(type_ec), it->is_symlink(type_ec)});
    }
    // A failed increment turns the iterator into the end one, which leaves the loop before the
    // check inside it.
    if (ec) return std::nullopt;
    return out;
}

std::optional<file_info> stat_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Microseconds since the epoch: 2 s and 3,500 ns give 2,000,003.
    return file_info{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1000};
}

file_ptr open_for_reading(const std::filesystem::path& path) { return file_ptr(std::fopen(path.c_str(), "rb")); }

namespace {

std::string reason(int err) { return std::strerror(err); }

}  // namespace

std::string append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // With O_APPEND each write goes to the end of the file as it is then, in
    // one piece.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return reason(errno);
    ssize_t n;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    // A partial write is reported as EIO, not continued: a second write could land after another
    // process's bytes.
    int err = n < 0 ? errno : (static_cast<std::size_t>(n) != bytes.size() ? EIO : 0);
    if (::close(fd) != 0 && !err) err = errno;
    return err ? reason(err) : std::string();
}

std::string file_replace::replace_through(const std::filesystem::path& tmp, const std::filesystem::path& path,
                                          std::string_view content, bool durable) {
    int err = 0;
    // O_EXCL makes an existing temporary file an error, and that file is left untouched.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return reason(errno);
    for (std::size_t done = 0; done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        // A write may take fewer bytes than asked; the loop resumes after them.
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that after a crash the final name does not lead to content
    // that never reached the disk.
    if (!err && durable && ::fsync(fd) != 0) err = errno;
    // Closed here, not by an owner: its failure is a failure of the write.
    if (::close(fd) != 0 && !err) err = errno;
    // rename replaces the target in one step, but only within one file system.
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        return reason(err);
    }
    if (durable) {
        // And the new name itself.
        std::filesystem::path folder = path.parent_path();
        // A bare file name has no parent path, so the current folder is opened.
        posix::fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The result is ignored: the new content is already in place under its name.
        if (dir) ::fsync(dir.get());
    }
    return {};
}

path_kind kind_of(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at a link itself, so a dangling one is a link, not missing. ENOTDIR means that a
    // parent in the path is not a folder.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? path_kind::missing : path_kind::other;
    if (S_ISLNK(st.st_mode)) return path_kind::link;
    if (S_ISDIR(st.st_mode)) return path_kind::folder;
    if (S_ISREG(st.st_mode)) return path_kind::file;
    return path_kind::other;
}

std::string create_folder(const std::filesystem::path& path) {
    // A folder that already exists is reported as an error.
    return ::mkdir(path.c_str(), 0777) == 0 ? std::string() : reason(errno);
}

file_content read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes) {
    file_content out;
    // Not blocking: a pipe met in a folder must not hold the reader.
    posix::fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        out.error = reason(errno);
        return out;
    }
    struct stat st {};
    // Checked on the open descriptor, so the file examined is the one read even if the path
    // changes meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = S_ISDIR(st.st_mode) ? reason(EISDIR) : reason(EINVAL);
        return out;
    }
    // A file of exactly max_bytes is accepted.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        out.too_big = true;
        return out;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.error = reason(errno);
            return out;
        }
        if (n == 0) break;
        // Counted as it comes: a file that grows meanwhile stops at the cap.
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            out.too_big = true;
            return out;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    // Filled only once the end is reached: an error or an exceeded cap returns no partial content.
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace tavelin::platform
