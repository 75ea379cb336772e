#include "platform/file_copy.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tavelin::platform {
namespace {

using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;

TEST(FileCopy, ReplacesTheTargetAndKeepsTheModificationTime) {
    temp_dir dir;
    write_text(dir / "source é.exe", "nouveau");
    write_text(dir / "cible/Tavelin.exe", "ancien, plus long");
    const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(dir / "source é.exe", then);

    EXPECT_EQ(copy_file_keeping_time(dir / "source é.exe", dir / "cible/Tavelin.exe"), std::nullopt);
    EXPECT_EQ(read_text(dir / "cible/Tavelin.exe"), "nouveau");
    auto gap = std::filesystem::last_write_time(dir / "cible/Tavelin.exe") - then;
    EXPECT_LT(std::chrono::abs(gap), std::chrono::seconds(2));

    // A second copy over the first, as an installer run twice does.
    write_text(dir / "source é.exe", "encore");
    EXPECT_EQ(copy_file_keeping_time(dir / "source é.exe", dir / "cible/Tavelin.exe"), std::nullopt);
    EXPECT_EQ(read_text(dir / "cible/Tavelin.exe"), "encore");
}

TEST(FileCopy, FailureSaysWhy) {
    temp_dir dir;
    auto missing = copy_file_keeping_time(dir / "absent.exe", dir / "copie.exe");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "copie.exe"));
    write_text(dir / "a.exe", "a");
    EXPECT_TRUE(copy_file_keeping_time(dir / "a.exe", dir / "pas de dossier/a.exe").has_value());
}

// The installer knows its own folder by identity, whatever the spelling.
TEST(FileCopy, FoldersAreRecognisedByIdentity) {
    temp_dir dir;
    std::filesystem::create_directories(dir / "Programs/Tavelin");
    std::filesystem::create_directories(dir / "Downloads");
    EXPECT_TRUE(std::filesystem::equivalent(dir / "Programs/Tavelin", dir / "Downloads/../Programs/./Tavelin"));
    EXPECT_FALSE(std::filesystem::equivalent(dir / "Programs/Tavelin", dir / "Downloads"));
}

}  // namespace
}  // namespace tavelin::platform
