#include "platform/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/env.h"

namespace tavelin::platform {

// A named lock is an exclusive lock on a file of the user's runtime folder
// (or /tmp): held while its descriptor is open, freed when it is closed or
// the process ends. Each owner opens a new descriptor, so a second owner in
// the same process is refused, as on Windows.
named_lock::named_lock(std::string_view name) {
    std::string folder = get_env("XDG_RUNTIME_DIR").value_or("");
    if (folder.empty() || folder.front() != '/') folder = "/tmp";
    std::string safe;
    for (char c : name) safe += (c == '/' || c == '\0') ? '_' : c;
    std::string path = folder + "/tavelin-" + std::to_string(::getuid()) + "-" + safe + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) state_ = lock_state::held_elsewhere;
        return;
    }
    // Descriptor + 1, so that descriptor 0 is not an empty handle.
    handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
    state_ = lock_state::acquired;
}

void named_lock::release() noexcept {
    if (handle_) ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle_) - 1));
    handle_ = nullptr;
    state_ = lock_state::unavailable;
}

}  // namespace tavelin::platform
