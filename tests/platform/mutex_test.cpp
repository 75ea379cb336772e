#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

namespace tavelin::platform {
namespace {

TEST(NamedLock, OneOwnerAtATimeUntilReleased) {
    std::string name = "TavelinTestMutex-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    named_lock first(name);
    ASSERT_EQ(first.state(), lock_state::acquired);
    EXPECT_TRUE(first.held());
    {
        // Not re-entrant: a second owner, even in this process, finds it held.
        named_lock second(name);
        EXPECT_EQ(second.state(), lock_state::held_elsewhere);
        EXPECT_FALSE(second.held());
        named_lock other(name + "-autre");
        EXPECT_EQ(other.state(), lock_state::acquired);
    }
    // The refused owner's end did not free it.
    EXPECT_EQ(named_lock(name).state(), lock_state::held_elsewhere);

    // Moved, it is still held, once.
    named_lock moved = std::move(first);
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(named_lock(name).state(), lock_state::held_elsewhere);

    moved.release();
    EXPECT_FALSE(moved.held());
    moved.release();  // nothing held: no error
    EXPECT_EQ(named_lock(name).state(), lock_state::acquired);

    // An owner's end frees the name.
    { named_lock scoped(name); }
    EXPECT_EQ(named_lock(name).state(), lock_state::acquired);
}

}  // namespace
}  // namespace tavelin::platform
