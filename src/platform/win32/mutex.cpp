#include "platform/mutex.h"

#include <windows.h>


#include "platform/win32/wide.h"

namespace tavelin::platform {

named_lock::named_lock(std::string_view name) {
    // No Global\ or Local\ prefix: the name lives in the caller's session.
    HANDLE h = CreateMutexW(nullptr, FALSE, win32::wide(name).c_str());
    if (!h) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        state_ = lock_state::held_elsewhere;
        return;
    }
    handle_ = h;
    state_ = lock_state::acquired;
}

void named_lock::release() noexcept {
    if (handle_) {
        // Never owned: ReleaseMutex fails, and closing the handle is what frees the name.
        ReleaseMutex(static_cast<HANDLE>(handle_));
        CloseHandle(static_cast<HANDLE>(handle_));
    }
    handle_ = nullptr;
    state_ = lock_state::unavailable;
}

}  // namespace tavelin::platform
