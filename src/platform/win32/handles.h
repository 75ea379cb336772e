// Owners of what Windows hands out: each closes or frees what it holds when
// it goes, so that no return or exception between the opening and the end
// leaks it.
#pragma once

#include <windows.h>
#include <winhttp.h>

namespace tavelin::platform::win32 {

// Traits: the held type, its "nothing" value, which values hold something,
// and how to let it go.
template <typename Traits>
class owner {
public:
    using value_type = typename Traits::type;

    owner() = default;
    explicit owner(value_type value) : value_(value) {}
    ~owner() { reset(); }
    owner(const owner&) = delete;
    owner& operator=(const owner&) = delete;
    owner(owner&& other) noexcept : value_(other.release()) {}
    owner& operator=(owner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    value_type get() const { return value_; }
    explicit operator bool() const { return Traits::holds(value_); }
    // The place where a function that hands out through a pointer writes
    // (FormatMessageW's allocated buffer); what was held is let go first.
    value_type* receive() {
        reset();
        return &value_;
    }
    value_type release() {
        value_type value = value_;
        value_ = Traits::none();
        return value;
    }
    void reset(value_type value = Traits::none()) {
        if (Traits::holds(value_)) Traits::let_go(value_);
        value_ = value;
    }

private:
    value_type value_ = Traits::none();
};

// A kernel object (file, process, thread, mutex, event). Some functions
// report failure as null, others as INVALID_HANDLE_VALUE: neither is held.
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

// Memory the system allocated for the caller, to be freed with LocalFree
// (FormatMessageW's buffer, CommandLineToArgvW's list).
template <typename T>
struct local_traits {
    using type = T*;
    static T* none() { return nullptr; }
    static bool holds(T* p) { return p != nullptr; }
    static void let_go(T* p) { LocalFree(p); }
};
template <typename T>
using local_memory = owner<local_traits<T>>;

// A WinHTTP session, connection or request.
struct internet_traits {
    using type = HINTERNET;
    static HINTERNET none() { return nullptr; }
    static bool holds(HINTERNET h) { return h != nullptr; }
    static void let_go(HINTERNET h) { WinHttpCloseHandle(h); }
};
using internet_handle = owner<internet_traits>;

}  // namespace tavelin::platform::win32
