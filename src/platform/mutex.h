// Named mutexes of the user's session, used as locks by their existence: one
// is created without being owned and never waited on, and it is held for as
// long as some process keeps a handle to it open.
#pragma once

#include <string_view>

namespace tavelin::platform {

enum class lock_state {
    // This process now holds the lock, until its owner lets it go.
    acquired,
    // Another holder has it (also another owner in this process: not re-entrant).
    held_elsewhere,
    // No lock can be made here.
    unavailable,
};

// The owner of one session-wide named lock: it tries to take the lock when it
// is made, and gives it up when it is destroyed or released.
class named_lock {
public:
    named_lock() = default;
    explicit named_lock(std::string_view name);
    ~named_lock() { release(); }
    named_lock(named_lock&& other) noexcept;
    named_lock& operator=(named_lock&& other) noexcept;
    named_lock(const named_lock&) = delete;
    named_lock& operator=(const named_lock&) = delete;

    // What the attempt gave; an empty or released owner is `unavailable`.
    lock_state state() const { return state_; }
    bool held() const { return handle_ != nullptr; }
    // Gives the lock up now (ReleaseMutex, then CloseHandle on Windows);
    // failures are ignored.
    void release() noexcept;

private:
    void* handle_ = nullptr;
    lock_state state_ = lock_state::unavailable;
};

}  // namespace tavelin::platform
