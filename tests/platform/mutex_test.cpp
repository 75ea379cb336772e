#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tavelin::platform {
namespace {

TEST(NamedMutex, OneHolderAtATimeUntilReleased) {
    std::string name = "TavelinTestMutex-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    void* first = nullptr;
    void* second = reinterpret_cast<void*>(1);
    ASSERT_EQ(create_named_mutex(name, &first), mutex_result::created);
    EXPECT_NE(first, nullptr);
    // Not re-entrant: a second handle, even in this process, finds it held.
    EXPECT_EQ(create_named_mutex(name, &second), mutex_result::already_exists);
    EXPECT_EQ(second, nullptr);
    void* other = nullptr;
    EXPECT_EQ(create_named_mutex(name + "-autre", &other), mutex_result::created);
    release_named_mutex(other);

    release_named_mutex(first);
    EXPECT_EQ(first, nullptr);
    release_named_mutex(first);  // an empty handle is no error
    ASSERT_EQ(create_named_mutex(name, &second), mutex_result::created);
    release_named_mutex(second);
}

}  // namespace
}  // namespace tavelin::platform
