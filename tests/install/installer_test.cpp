#include "common/convert.h"
#include "install/installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/text.h"
#include "install/program_copy.h"
#include "test_support.h"

namespace tavelin::install {
namespace {

using testing_support::temp_dir;
using testing_support::write_text;

// Run from Downloads, the installer takes the program and its folders, not
// the rest of Downloads (an old release's zone folder included).
TEST(Installer, CopiesOnlyTheProgramAndTheFoldersItReads) {
    temp_dir downloads;
    write_text(downloads / "TavelinSetup.exe", "MZ");
    write_text(downloads / "assets/logo.png", "png");
    write_text(downloads / "zoneinfo/Europe/Sofia", "TZif");
    write_text(downloads / "facture.pdf", "pdf");
    write_text(downloads / "photos/vacances.jpg", "jpg");
    auto entries = program_entries(downloads / "TavelinSetup.exe");
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(common::path_text(e.filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"TavelinSetup.exe", "assets"}));

    temp_dir bare;
    write_text(bare / "Tavelin.exe", "MZ");
    write_text(bare / "assets", "a file, not a folder");
    EXPECT_EQ(program_entries(bare / "Tavelin.exe").size(), 1u);
}

// Every legal path is removed, "%" included: cmd starts in the folder above
// and its line names the install folder by its own name only.
TEST(Installer, DelayedRemovalNamesOnlyTheInstallFolder) {
    temp_dir dir;
    const auto base = dir.path();
    struct row {
        std::filesystem::path folder;
        bool started;
    };
    const row rows[] = {
        {base / "Programs" / "Tavelin", true},
        {base / "Léa & Co (2)" / "Tavelin", true},
        {base / "100%" / "Tavelin", true},
        {base / "50%OS%off" / "Tavelin", true},
        {base / "a^b!c!" / "Tavelin", true},
        {base / "Programs" / "Autre", false},
        {base / "Programs" / "Tavelin" / "", false},
        {std::filesystem::path("Programs") / "Tavelin", false},
    };
    const std::vector<std::string> expected = {"/c",    "ping", "127.0.0.1", "-n", "4",      ">nul",
                                               "&",     "rmdir", "/s",       "/q", "Tavelin"};
    for (const auto& r : rows) {
        auto removal = delayed_removal_command(r.folder);
        EXPECT_EQ(removal.has_value(), r.started) << common::path_text(r.folder);
        if (removal) {
            EXPECT_EQ(removal->args, expected);
            EXPECT_EQ(removal->cwd, r.folder.parent_path());
        }
    }
}

// A pass that cannot write into the install folder names the file it could
// not write there, not the one it copies from.
TEST(Installer, ACopyFailureNamesTheFileThatCouldNotBeWritten) {
    temp_dir downloads, idir;
    write_text(downloads / "TavelinSetup.exe", "MZ");
    write_text(downloads / "assets" / "logo.png", "png");
    EXPECT_EQ(copy_program(downloads / "TavelinSetup.exe", idir.path()), std::nullopt);
    EXPECT_EQ(testing_support::read_text(idir / "assets" / "logo.png"), "png");

    // A folder stands where the program's copy must go.
    temp_dir blocked;
    std::filesystem::create_directories(blocked / "TavelinSetup.exe");
    auto failure = copy_program(downloads / "TavelinSetup.exe", blocked.path());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind(common::path_text(blocked / "TavelinSetup.exe") + " : ", 0), 0u) << *failure;

    // A source that cannot be read is the one named.
    auto unread = copy_program(downloads / "absent.exe", idir.path());
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->rfind(common::path_text(downloads / "absent.exe") + " : ", 0), 0u) << *unread;
}

}  // namespace
}  // namespace tavelin::install
