#include "install/program_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/convert.h"
#include "test_support.h"

namespace tavelin::install {
namespace {

using testing_support::temp_dir;
using testing_support::write_text;

// Run from Downloads, the installer takes the program and its folders, not
// the rest of Downloads (an old release's zone folder included).
TEST(ProgramCopy, CopiesOnlyTheProgramAndTheFoldersItReads) {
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

// A pass that cannot write into the install folder names the file it could
// not write there, not the one it copies from.
TEST(ProgramCopy, ACopyFailureNamesTheFileThatCouldNotBeWritten) {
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
