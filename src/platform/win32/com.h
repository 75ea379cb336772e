// COM for the calling thread, and an owner of the interfaces it hands out.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "platform/win32/handles.h"

namespace tavelin::platform::win32 {

// COM for the calling thread, for as long as the object lives. A thread that
// already entered another apartment keeps it and is not left here.
struct com_scope {
    HRESULT hr;
    com_scope() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~com_scope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
    com_scope(const com_scope&) = delete;
    com_scope& operator=(const com_scope&) = delete;
    bool usable() const { return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE; }
};

// Memory a COM call allocated for the caller (SHGetKnownFolderPath's path).
template <typename T>
using task_memory = owner<freed_by<T*, &CoTaskMemFree>>;

template <class T>
struct com_ptr {
    T* p = nullptr;
    com_ptr() = default;
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    ~com_ptr() {
        if (p) p->Release();
    }
    void** out() { return reinterpret_cast<void**>(&p); }
    T** put() { return &p; }
};

}  // namespace tavelin::platform::win32
