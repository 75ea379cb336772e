#include "common/convert.h"
#include "platform/shell.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "test_support.h"

namespace tavelin::platform {
namespace {

#ifdef _WIN32

TEST(Shell, SpecialFoldersAreAbsolute) {
    for (auto which : {special_folder::startup, special_folder::desktop}) {
        auto dir = special_folder_path(which);
        ASSERT_TRUE(dir.has_value());
        EXPECT_TRUE(dir->is_absolute()) << common::path_text(*dir);
    }
}

// What is written is what the shell reads back, with blanks, apostrophes, a
// dollar sign and accents in the path.
TEST(Shell, ShortcutHoldsItsTargetArgumentsIconAndDescription) {
    testing_support::temp_dir dir;
    auto target = dir / "Dossier d'Élise $1 & co\\Tavelin.exe";
    testing_support::write_text(target, "MZ");
    shortcut s{target, "--tray", target, 0, "Tavelin"};
    auto file = dir / "Tavelin.lnk";
    ASSERT_TRUE(write_shortcut(file, s));
    auto back = read_shortcut(file);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(common::path_text(back->target), common::path_text(target));
    EXPECT_EQ(back->arguments, "--tray");
    EXPECT_EQ(common::path_text(back->icon), common::path_text(target));
    EXPECT_EQ(back->icon_index, 0);
    EXPECT_EQ(back->description, "Tavelin");

    // Saving again replaces the file.
    s.arguments = "--edit-identity";
    ASSERT_TRUE(write_shortcut(file, s));
    EXPECT_EQ(read_shortcut(file)->arguments, "--edit-identity");
    EXPECT_EQ(read_shortcut(dir / "absent.lnk"), std::nullopt);
}

#else

TEST(Shell, IsUnavailableHere) {
    testing_support::temp_dir dir;
    EXPECT_EQ(special_folder_path(special_folder::startup), std::nullopt);
    EXPECT_FALSE(write_shortcut(dir / "Tavelin.lnk", {"/bin/true", "--tray", "/bin/true", 0, "Tavelin"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "Tavelin.lnk"));
}

#endif

}  // namespace
}  // namespace tavelin::platform
