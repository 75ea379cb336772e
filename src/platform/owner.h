// The owner of one thing the system hands out (a handle, a descriptor, a
// key): it lets it go when it goes, so that no return or exception between
// the opening and the end leaks it. Each body names its own things in traits
// (win32/handles.h, posix/handles.h); the owner is the same for both.
#pragma once

namespace tavelin::platform {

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
    // (FormatMessageW's allocated buffer, RegOpenKeyExW's key); what was held
    // is let go first.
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

}  // namespace tavelin::platform
