#include "platform/mutex.h"

#include <utility>

// Taking and giving up a lock are the system's (win32/, posix/); moving its
// owner is the same everywhere.
namespace tavelin::platform {

named_lock::named_lock(named_lock&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      state_(std::exchange(other.state_, lock_state::unavailable)) {}

named_lock& named_lock::operator=(named_lock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
        state_ = std::exchange(other.state_, lock_state::unavailable);
    }
    return *this;
}

}  // namespace tavelin::platform
