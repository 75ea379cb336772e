#include "platform/files.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tavelin::platform {
namespace {

TEST(Files, AtomicWriteReplacesTheWholeFile) {
    testing_support::temp_dir dir;
    auto file = dir / "state.json";
    ASSERT_TRUE(write_file_atomic(file, "first, longer content"));
    ASSERT_TRUE(write_file_atomic(file, "second"));
    EXPECT_EQ(testing_support::read_text(file), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    EXPECT_FALSE(write_file_atomic(dir / "missing/state.json", "x"));
}

}  // namespace
}  // namespace tavelin::platform
