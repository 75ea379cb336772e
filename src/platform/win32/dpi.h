// Windows drawn for the density of the monitor they are on. The program's
// manifest declares it aware of each monitor's density (per-monitor v2)
// before any window exists, so nothing here declares it again: these helpers
// only ask a window's density and the sizes that go with it. The calls that
// take a density are looked up at run time: Windows before 10 (1607) lacks
// them, and there the system's density serves.
#pragma once

#include <windows.h>

#include <utility>

#include "platform/win32/handles.h"

namespace tavelin::platform::win32 {

// The density (dots per inch) a window is shown at.
inline UINT window_dpi(HWND w) {
    using for_window = UINT(WINAPI*)(HWND);
    static const auto get = reinterpret_cast<for_window>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = get && w ? get(w) : 0;
    if (dpi) return dpi;
    window_dc screen = get_dc(nullptr);
    dpi = screen ? static_cast<UINT>(GetDeviceCaps(screen.get().dc, LOGPIXELSY)) : 96;
    return dpi ? dpi : 96;
}

// A system metric (SM_CXSMICON...) at a density.
inline int metric_for_dpi(int index, UINT dpi) {
    using for_dpi = int(WINAPI*)(int, UINT);
    static const auto get = reinterpret_cast<for_dpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    if (get) return get(index, dpi);
    // The older call answers for the system's density.
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(window_dpi(nullptr)));
}

// The message font at a density: the system's, sized for it.
inline font message_font(UINT dpi) {
    using params_for_dpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto get = reinterpret_cast<params_for_dpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (get && get(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return font(CreateFontIndirectW(&metrics.lfMessageFont));
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return font();
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(window_dpi(nullptr)));
    return font(CreateFontIndirectW(&metrics.lfMessageFont));
}

// The program's icon (its first icon group) at `side` pixels, picked by the
// system from the sizes the program carries; empty where it carries none.
inline icon program_icon(int side) {
    return icon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, LR_DEFAULTCOLOR)));
}

// The title-bar and task-switcher icons a window shows. A window does not
// own the icons it is given: these must outlive it, or be replaced first.
struct window_icons {
    icon small_icon, big_icon;
};

// A window's icons, at its density; the ones it had before go once it
// shows the new ones.
inline void set_window_icons(HWND w, window_icons& icons) {
    const UINT dpi = window_dpi(w);
    window_icons fresh{program_icon(metric_for_dpi(SM_CXSMICON, dpi)), program_icon(metric_for_dpi(SM_CXICON, dpi))};
    SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(fresh.small_icon.get()));
    SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(fresh.big_icon.get()));
    icons = std::move(fresh);
}

}  // namespace tavelin::platform::win32
