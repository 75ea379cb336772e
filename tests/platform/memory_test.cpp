#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tavelin::platform {
namespace {

TEST(GrowBlock, KeepsWhatIsUsedAndGivesTheNewSize) {
    auto* p = static_cast<char*>(std::malloc(1 << 20));
    ASSERT_NE(p, nullptr);
    std::string used(300000, 'a');
    for (std::size_t i = 0; i < used.size(); ++i) used[i] = static_cast<char>('a' + i % 26);
    std::memcpy(p, used.data(), used.size());
    // Twice, so that a large block moves at least once.
    for (std::size_t size : {std::size_t{2} << 20, std::size_t{16} << 20}) {
        p = static_cast<char*>(grow_block(p, used.size(), size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p, used.size()), used);
        p[size - 1] = 'z';  // all of it is there to write
    }
    std::free(p);
}

}  // namespace
}  // namespace tavelin::platform
