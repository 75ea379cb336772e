// What Linux hands out, with its owner (platform/owner.h): closed when the
// owner goes.
#pragma once

#include <unistd.h>

#include "platform/owner.h"

namespace tavelin::platform::posix {

// A file descriptor; -1 is none.
struct fd_traits {
    using type = int;
    static int none() { return -1; }
    static bool holds(int fd) { return fd >= 0; }
    static void let_go(int fd) { ::close(fd); }
};
using fd = owner<fd_traits>;

}  // namespace tavelin::platform::posix
