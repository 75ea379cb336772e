/*
 * Checks the settings record, the identity files laid over it, the install folders, the zone and
 * the schedule label. The fixture points LOCALAPPDATA at a temporary profile, so a config.json
 * written to installed or legacy is what load_config finds. The environment is shared by the whole
 * process, so an env_override must stay alive during the calls that depend on it. Broken identity
 * files are expected to count as absent, not to raise errors.
 */
#include "common/convert.h"
#include "config/config.h"

#include <gtest/gtest.h>

#include <tuple>

#include "test_support.h"

namespace tavelin::config {
namespace {

using testing_support::env_override;
using testing_support::temp_dir;
using testing_support::write_text;

// The order of the members matters: the initialisers of the other three use profile, so it must be
// declared first, and it is then destroyed last.
class ConfigTest : public ::testing::Test {
protected:
    temp_dir profile;
    // Set before each test body runs, so load_config must be called inside the body to see it.
    env_override local{"LOCALAPPDATA", common::path_text(profile / "Local")};
    std::filesystem::path installed = profile / "Local/Programs/Tavelin/config.json";
    std::filesystem::path legacy = profile / "Local/Tavelin/config.json";
};

// No identity file is written here, so the profile is empty and both identity fields stay blank.
TEST_F(ConfigTest, BuiltInValuesWithoutIdentityFile) {
    settings cfg = load_config();
    EXPECT_EQ(cfg.collaborator, "");
    EXPECT_EQ(cfg.collaborator_email, "");
    EXPECT_EQ(cfg.timezone, "Europe/Sofia");
    EXPECT_EQ(cfg.days, 1);
    EXPECT_EQ(cfg.report_day_offset, 1);
    EXPECT_EQ(cfg.min_minutes, 120);
    EXPECT_EQ(cfg.schedule_time, "12:00");
    EXPECT_EQ(cfg.work_root, "");
    EXPECT_EQ(cfg.task_name, "TavelinQuotidien");
    EXPECT_EQ(cfg.install_dirname, "Tavelin");
    EXPECT_EQ(cfg.app_version, APP_VERSION);
    EXPECT_EQ(cfg.supabase_key.size(), 46u);
    EXPECT_TRUE(common::ends_with(cfg.version_url, "/version.json"));
    // Each function's address ends with its path and knows its setting's name.
    const std::tuple<const function_url*, const char*, const char*> functions[] = {
        {&cfg.report_function_url, "report_function_url", "send-report"},
        {&cfg.install_function_url, "install_function_url", "register-install"},
        {&cfg.summarize_function_url, "summarize_function_url", "summarize"},
        {&cfg.settings_function_url, "settings_function_url", "get-settings"},
        {&cfg.trend_function_url, "trend_function_url", "get-trend"},
        {&cfg.deliverables_function_url, "deliverables_function_url", "get-deliverables"},
        {&cfg.challenges_function_url, "challenges_function_url", "get-challenges"},
        {&cfg.push_function_url, "push_function_url", "push-deliverables"},
    };
    // The tuples hold pointers into cfg, so they are valid only as long as it lives.
    for (const auto& [function, key, path] : functions) {
        EXPECT_STREQ(function->key, key);
        EXPECT_TRUE(common::ends_with(function->url, std::string("/functions/v1/") + path)) << function->url;
    }
}

TEST_F(ConfigTest, IdentityOverlay) {
    // A byte-order mark is accepted; other keys are ignored; the legacy
    // folder's non-empty values win; empty values never erase.
    write_text(installed, "\xEF\xBB\xBF{\"collaborator\": \"Léa Martin\", \"collaborator_email\": \"lea@x.fr\", "
                          "\"timezone\": \"UTC\", \"work_root\": \"D:/w\"}");
    write_text(legacy, "{\"collaborator\": \"Léa M.\", \"collaborator_email\": \"\"}");
    settings cfg = load_config();
    EXPECT_EQ(cfg.collaborator, "Léa M.");
    EXPECT_EQ(cfg.collaborator_email, "lea@x.fr");
    EXPECT_EQ(cfg.timezone, "Europe/Sofia");
    EXPECT_EQ(cfg.work_root, "");
}

TEST_F(ConfigTest, BrokenIdentityFilesAreIgnored) {
    // Stays valid through the loop, so getting Léa back shows that a broken legacy file neither
    // stops the loading nor erases what was read.
    write_text(installed, "{\"collaborator\": \"Léa\"}");
    // The last text nests arrays very deeply under a known key; reading it must end in a refusal,
    // not in an exhausted stack.
    for (const std::string& broken :
         {std::string("not json"), std::string("[\"Léa\"]"), std::string("\"text\""), std::string(),
          "{\"collaborator\": " + testing_support::nested_arrays(testing_support::VERY_DEEP) + "}"}) {
        write_text(legacy, broken);
        EXPECT_EQ(load_config().collaborator, "Léa") << broken.substr(0, 40);
    }
}

// One reader serves load_config and the installer: a value counts only when
// it is not empty, and anything but a readable object is no identity at all.
TEST_F(ConfigTest, IdentityFileReader) {
    struct row {
        std::string content;
        // No value means the file isn't a readable object; a pair of empty strings means it is one
        // but names nobody.
        std::optional<std::pair<std::string, std::string>> read;
    };
    // Values that aren't strings are taken as their JSON text, so 42 gives "42" and an array keeps
    // its brackets, but 0 and null count as empty. A byte-order mark with nothing after it is not
    // an object.
    const row rows[] = {
        {"\xEF\xBB\xBF{\"collaborator_email\": \"lea@x.fr\", \"collaborator\": \"Léa\"}",
         std::pair<std::string, std::string>{"Léa", "lea@x.fr"}},
        {"{\"collaborator\": 0, \"collaborator_email\": null, \"timezone\": \"UTC\"}",
         std::pair<std::string, std::string>{"", ""}},
        {"{\"collaborator\": 42, \"collaborator_email\": [\"a\"]}",
         std::pair<std::string, std::string>{"42", "[\"a\"]"}},
        {"{}", std::pair<std::string, std::string>{"", ""}},
        {"[\"Léa\"]", std::nullopt},
        {"{\"collaborator\": \"Léa\"", std::nullopt},
        {"\xEF\xBB\xBF", std::nullopt},
    };
    for (const auto& r : rows) {
        write_text(installed, r.content);
        auto got = read_identity_file(installed);
        // Stops at a mismatch, so the expected pair read below is known to exist.
        ASSERT_EQ(got.has_value(), r.read.has_value()) << r.content;
        if (got) EXPECT_EQ(std::make_pair(got->collaborator, got->collaborator_email), *r.read) << r.content;
    }
    // A missing file, even in a missing folder, gives no value and no exception.
    EXPECT_FALSE(read_identity_file(profile / "nowhere" / "config.json"));
}

TEST_F(ConfigTest, RecordsAreIndependent) {
    settings a = load_config();
    settings b = load_config();
    // Changing one record must reach neither a second one nor the shared CONFIG().
    a.min_minutes = 30;
    EXPECT_EQ(b.min_minutes, 120);
    EXPECT_EQ(CONFIG().min_minutes, 120);
}

TEST(ConfigFolders, InstallFoldersFollowTheEnvironment) {
    temp_dir home;
    // Serves as the fallback for the second half of the test, where LOCALAPPDATA gives nothing.
    env_override profile("USERPROFILE", common::path_text(home.path()));
    {
        env_override local("LOCALAPPDATA", common::path_text(home / "AppData/Local"));
        EXPECT_EQ(install_dir(), home / "AppData/Local" / "Programs" / "Tavelin");
        EXPECT_EQ(_old_install_dir(), home / "AppData/Local" / "Tavelin");
    }
    // An empty variable counts as an unset one. The fallback is the profile folder itself, without
    // AppData/Local, so the result is home/Programs/Tavelin.
    for (std::optional<std::string> unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
        env_override local("LOCALAPPDATA", unset);
        EXPECT_EQ(install_dir(), home.path() / "Programs" / "Tavelin");
        EXPECT_EQ(_old_install_dir(), home.path() / "Tavelin");
    }
}

TEST(ConfigZone, ConfiguredZoneOrNone) {
    // A copy, so the zones tried below don't alter the shared settings.
    settings cfg = CONFIG();
    auto zone = get_tz(cfg);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->name, "Europe/Sofia");
    // Neither an unknown nor an empty name falls back to a default zone, so callers have to handle
    // null.
    for (const char* unknown : {"Nowhere/Atlantis", ""}) {
        cfg.timezone = unknown;
        EXPECT_EQ(get_tz(cfg), nullptr) << unknown;
    }
}

// The hour loses its leading zero and minutes of 00 are left out, but 09:05 keeps both minute
// digits and gives 9 h 05. Text that isn't two digits, a colon and two digits comes back
// unchanged, as 7:30 does.
TEST(ConfigLabel, ScheduleTimeLabel) {
    EXPECT_EQ(schedule_time_label(), "12 h");
    struct row { const char* in; const char* out; };
    for (auto r : std::initializer_list<row>{
             {"07:00", "7 h"}, {"18:30", "18 h 30"}, {"09:05", "9 h 05"}, {"7:30", "7:30"}, {"ab:cd", "ab:cd"}, {"", ""}})
        EXPECT_EQ(time_label(r.in), r.out) << r.in;
}

}  // namespace
}  // namespace tavelin::config
