#include "platform/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/env.h"

namespace tavelin::platform {

// A named mutex is an exclusive lock on a file of the user's runtime folder
// (or /tmp): held while its descriptor is open, freed when it is closed or
// the process ends. Each call opens a new descriptor, so a second holder in
// the same process is refused, as on Windows.
mutex_result create_named_mutex(std::string_view name, void** handle) {
    *handle = nullptr;
    std::string folder = get_env("XDG_RUNTIME_DIR").value_or("");
    if (folder.empty() || folder.front() != '/') folder = "/tmp";
    std::string safe;
    for (char c : name) safe += (c == '/' || c == '\0') ? '_' : c;
    std::string path = folder + "/tavelin-" + std::to_string(::getuid()) + "-" + safe + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return mutex_result::unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int why = errno;
        ::close(fd);
        return why == EWOULDBLOCK ? mutex_result::already_exists : mutex_result::unavailable;
    }
    // Descriptor + 1, so that descriptor 0 is not an empty handle.
    *handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
    return mutex_result::created;
}

void release_named_mutex(void*& handle) {
    if (handle) ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1));
    handle = nullptr;
}

}  // namespace tavelin::platform
