#include "install/installer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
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

TEST(Installer, DelayedRemovalNamesOnlyASafeInstallFolder) {
    temp_dir dir;
    const auto base = dir.path();
    struct row {
        std::filesystem::path folder;
        bool started;
    };
    const row rows[] = {
        {base / "Programs" / "Tavelin", true},
        {base / "Léa & Co (2)" / "Tavelin", true},
        {base / "100%PATH%" / "Tavelin", false},
        {base / "a\"b" / "Tavelin", false},
        {base / "a\nb" / "Tavelin", false},
        {base / "Programs" / "Autre", false},
        {base / "Programs" / "Tavelin" / "", false},
        {std::filesystem::path("Programs") / "Tavelin", false},
    };
    for (const auto& r : rows) {
        auto args = delayed_removal_args(r.folder);
        EXPECT_EQ(args.has_value(), r.started) << common::path_text(r.folder);
        if (args) {
            const std::vector<std::string> expected = {"/c", "ping", "127.0.0.1", "-n", "4", ">nul", "&",
                                                       "rmdir", "/s", "/q", common::path_text(r.folder)};
            EXPECT_EQ(*args, expected);
        }
    }
}

}  // namespace
}  // namespace tavelin::install
