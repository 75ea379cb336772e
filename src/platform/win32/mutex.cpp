#include "platform/mutex.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace tavelin::platform {

mutex_result create_named_mutex(std::string_view name, void** handle) {
    *handle = nullptr;
    // No Global\ or Local\ prefix: the name lives in the caller's session.
    HANDLE h = CreateMutexW(nullptr, FALSE, win32::wide(name).c_str());
    if (!h) return mutex_result::unavailable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return mutex_result::already_exists;
    }
    *handle = h;
    return mutex_result::created;
}

void release_named_mutex(void*& handle) {
    if (handle) {
        // Never owned: ReleaseMutex fails, and closing the handle is what frees the name.
        ReleaseMutex(static_cast<HANDLE>(handle));
        CloseHandle(static_cast<HANDLE>(handle));
    }
    handle = nullptr;
}

}  // namespace tavelin::platform
