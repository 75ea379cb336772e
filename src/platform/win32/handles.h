// What Windows hands out, each with its owner (platform/owner.h): closed,
// freed, deleted or given back when the owner goes. Nothing here is let go
// by hand anywhere else.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include "platform/owner.h"

namespace tavelin::platform::win32 {

using platform::owner;

// A kernel object (file, process, thread, mutex, event, snapshot). Some
// functions report failure as null, others as INVALID_HANDLE_VALUE: neither
// is held.
struct handle_traits {
    using type = HANDLE;
    static HANDLE none() { return nullptr; }
    static bool holds(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void let_go(HANDLE h) { CloseHandle(h); }
};
using handle = owner<handle_traits>;

// A search of FindFirstFileExW.
struct find_traits {
    using type = HANDLE;
    static HANDLE none() { return INVALID_HANDLE_VALUE; }
    static bool holds(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void let_go(HANDLE h) { FindClose(h); }
};
using find_handle = owner<find_traits>;

// The rest: a value that null marks as nothing, let go by `Free`.
template <typename T, auto Free>
struct freed_by {
    using type = T;
    static T none() { return nullptr; }
    static bool holds(T value) { return value != nullptr; }
    static void let_go(T value) { Free(value); }
};

// Memory the system allocated for the caller (FormatMessageW's buffer,
// CommandLineToArgvW's list).
template <typename T>
using local_memory = owner<freed_by<T*, &LocalFree>>;
// A WinHTTP session, connection or request.
using internet_handle = owner<freed_by<HINTERNET, &WinHttpCloseHandle>>;
// A key of the per-user registry.
using registry_key = owner<freed_by<HKEY, &RegCloseKey>>;
// A child's list of attributes once initialised; its memory stays the caller's.
using attribute_list = owner<freed_by<LPPROC_THREAD_ATTRIBUTE_LIST, &DeleteProcThreadAttributeList>>;
// The environment block of GetEnvironmentStringsW.
using environment_block = owner<freed_by<wchar_t*, &FreeEnvironmentStringsW>>;
// GDI objects made for the caller. Not a stock object (GetStockObject).
using bitmap = owner<freed_by<HBITMAP, &DeleteObject>>;
using font = owner<freed_by<HFONT, &DeleteObject>>;
// An icon made or loaded for the caller. Not a shared one (LoadIconW).
using icon = owner<freed_by<HICON, &DestroyIcon>>;

// A window's device context (GetDC), given back to that window; a null
// window is the screen.
struct window_dc_traits {
    struct type {
        HWND window;
        HDC dc;
    };
    static type none() { return {nullptr, nullptr}; }
    static bool holds(const type& v) { return v.dc != nullptr; }
    static void let_go(const type& v) { ReleaseDC(v.window, v.dc); }
};
using window_dc = owner<window_dc_traits>;
inline window_dc get_dc(HWND window) { return window_dc(window_dc_traits::type{window, GetDC(window)}); }

}  // namespace tavelin::platform::win32
