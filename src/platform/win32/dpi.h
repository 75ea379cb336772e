// Sharp text on high-density screens: the process says it scales its own
// windows, so Windows does not stretch their bitmaps.
#pragma once

#include <windows.h>

namespace tavelin::platform::win32 {

// Once per process, before its first window; later calls change nothing.
// Windows before 10 (1703) lack the newer call: the older one serves there.
inline void declare_dpi_aware() {
    static const bool done = [] {
        using set_context = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        auto set = user32 ? reinterpret_cast<set_context>(
                                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                          : nullptr;
        // Aware of the system's density: windows are laid out once for it.
        if (!set || !set(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE)) SetProcessDPIAware();
        return true;
    }();
    (void)done;
}

}  // namespace tavelin::platform::win32
