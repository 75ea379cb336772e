#include "platform/mutex.h"

#include <windows.h>

#include <utility>

#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace tavelin::platform {

named_lock::named_lock(std::string_view name) {
    // No Global\ or Local\ prefix: the name lives in the caller's session.
    win32::handle h(CreateMutexW(nullptr, FALSE, win32::wide(name).c_str()));
    if (!h) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        state_ = lock_state::held_elsewhere;
        return;  // our handle to the other holder's mutex goes with `h`
    }
    handle_ = h.release();
    state_ = lock_state::acquired;
}

void named_lock::release() noexcept {
    win32::handle h(static_cast<HANDLE>(std::exchange(handle_, nullptr)));
    // Never owned: ReleaseMutex fails, and closing the handle is what frees the name.
    if (h) ReleaseMutex(h.get());
    state_ = lock_state::unavailable;
}

}  // namespace tavelin::platform
