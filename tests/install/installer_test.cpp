#include "common/convert.h"
#include "install/installer.h"

#include <gtest/gtest.h>

#include <optional>

#include "test_support.h"

namespace tavelin::install {
namespace {

using testing_support::temp_dir;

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

}  // namespace
}  // namespace tavelin::install
