#include "common/convert.h"
#include "install/shell_integration.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "test_support.h"

namespace tavelin::install {
namespace {

using testing_support::env_override;
using value = std::variant<std::string, std::uint32_t>;

std::vector<std::pair<std::string, value>> pairs(const std::vector<platform::registry_value>& values) {
    std::vector<std::pair<std::string, value>> out;
    for (const auto& v : values) out.emplace_back(v.name, v.data);
    return out;
}

TEST(UninstallEntry, HoldsEveryValueInOrderWithItsType) {
    auto idir = common::u8path("C:\\Users\\Léa\\AppData\\Local\\Programs\\Tavelin");
    auto exe = idir / "Tavelin.exe";
    const std::string exe_text = common::path_text(exe);
    const std::vector<std::pair<std::string, value>> expected = {
        {"DisplayName", std::string("Tavelin")},
        {"DisplayVersion", std::string("2.28.0")},
        {"Publisher", std::string("Ostrane")},
        {"DisplayIcon", exe_text},
        {"InstallLocation", common::path_text(idir)},
        {"UninstallString", "\"" + exe_text + "\" --uninstall"},
        {"QuietUninstallString", "\"" + exe_text + "\" --uninstall --quiet"},
        {"InstallDate", std::string("20250131")},
        {"NoModify", std::uint32_t{1}},
        {"NoRepair", std::uint32_t{1}},
        {"EstimatedSize", std::uint32_t{20000}},
    };
    EXPECT_EQ(pairs(uninstall_values(idir, exe, "2.28.0", *common::parse_day("2025-01-31"), 20480000)), expected);

    // An unknown size leaves EstimatedSize out; the remainder of a kibibyte is dropped.
    auto without = pairs(uninstall_values(idir, exe, "", *common::parse_day("2025-01-31"), std::nullopt));
    ASSERT_EQ(without.size(), expected.size() - 1);
    EXPECT_EQ(without.back().first, "NoRepair");
    EXPECT_EQ(without[1].second, value(std::string()));
    EXPECT_EQ(pairs(uninstall_values(idir, exe, "", *common::parse_day("2025-01-31"), 2047)).back().second,
              value(std::uint32_t{1}));
}

TEST(StartupShortcut, LiesUnderAppDataElseTheProfilesRoamingFolder) {
    const auto tail =
        std::filesystem::path("Microsoft") / "Windows" / "Start Menu" / "Programs" / "Startup" / "Tavelin.lnk";
    {
        env_override appdata("APPDATA", "/profil/Itinérant");
        EXPECT_EQ(_startup_lnk_path(), common::u8path("/profil/Itinérant") / tail);
    }
    for (std::optional<std::string> unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
        env_override appdata("APPDATA", unset);
        env_override profile("USERPROFILE", "/profil");
        EXPECT_EQ(_startup_lnk_path(), common::u8path("/profil") / "AppData" / "Roaming" / tail);
    }
}

}  // namespace
}  // namespace tavelin::install
