#include "platform/tray.h"

namespace tavelin::platform {

std::size_t menu_commands::add(std::function<void()> action) {
    actions_.push_back(std::move(action));
    return actions_.size() - 1;
}

bool menu_commands::run(std::size_t index) noexcept {
    if (busy_ || index >= actions_.size() || !actions_[index]) return false;
    // A copy: a refresh of the menu while it runs replaces the list.
    std::function<void()> action = actions_[index];
    // Cleared however the command ends: left set, it would keep the menu
    // closed for the rest of the session.
    struct busy_scope {
        bool& busy;
        explicit busy_scope(bool& b) : busy(b) { busy = true; }
        ~busy_scope() { busy = false; }
    } scope(busy_);
    try {
        action();
    } catch (...) {
        // The tray's commands tell their own failures; nothing is left to say here.
    }
    return true;
}

}  // namespace tavelin::platform
