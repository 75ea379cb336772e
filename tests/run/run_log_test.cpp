#include "common/convert.h"
#include "run/run_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/env.h"
#include "platform/local_time.h"
#include "test_support.h"

namespace tavelin::run {
namespace {

using testing_support::env_override;
using testing_support::read_text;
using testing_support::temp_dir;

TEST(RunLog, TimeStampedLinesAppendedToTheDaysFile) {
    temp_dir profile;
    env_override local("LOCALAPPDATA", common::path_text(profile.path()));
    EXPECT_FALSE(latest_log_path());
    std::filesystem::path path;
    ::testing::internal::CaptureStdout();
    {
        run_log first;
        path = first.path();
        first.write("=== RUN (test=True) collaborateur='Élise' (v2.28.0) ===");
    }
    {
        run_log second;  // a second run of the same day appends
        second.callback()("ERREUR :\ndescription\n  (étape : x)");
    }
    std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(path, profile.path() / "Programs" / "Tavelin" / "logs" /
                        ("run_" + common::format_day(platform::local_today()) + ".log"));
    std::string nl = platform::line_end();
    std::string text = read_text(path);
    // "YYYY-MM-DD HH:MM:SS", two spaces, the message; continuation lines bare.
    ASSERT_GT(text.size(), 21u);
    EXPECT_EQ(text.substr(19, 2), "  ");
    EXPECT_NE(text.find("  === RUN (test=True) collaborateur='Élise' (v2.28.0) ===" + nl), std::string::npos);
    EXPECT_NE(text.find("  ERREUR :" + nl + "description" + nl + "  (étape : x)" + nl), std::string::npos);
    EXPECT_EQ(text.substr(0, 10), common::format_day(platform::local_today()));
    EXPECT_NE(echoed.find("collaborateur='Élise'"), std::string::npos);
    EXPECT_EQ(latest_log_path(), path);
}

TEST(RunLog, LatestLogIsTheNewestDotLog) {
    temp_dir profile;
    env_override local("LOCALAPPDATA", common::path_text(profile.path()));
    auto logs = logs_dir();
    testing_support::write_text(logs / "run_2025-01-01.log", "a");
    testing_support::write_text(logs / "notes.txt", "b");
    auto newest = logs / "RUN_2025-01-02.LOG";
    testing_support::write_text(newest, "c");
    std::filesystem::last_write_time(logs / "run_2025-01-01.log",
                                     std::filesystem::last_write_time(newest) - std::chrono::hours(1));
    EXPECT_EQ(latest_log_path(), newest);
    // The tray's log, however new, is no run's.
    EXPECT_TRUE(append_tray_log("La surveillance des runs a échoué : x."));
    std::filesystem::last_write_time(tray_log_path(),
                                     std::filesystem::last_write_time(newest) + std::chrono::hours(1));
    EXPECT_EQ(latest_log_path(), newest);
}

// The tray's log: the day's file beside the run logs, in their line form.
TEST(RunLog, TheTraysLogTakesLinesInTheRunLogsForm) {
    temp_dir profile;
    env_override local("LOCALAPPDATA", common::path_text(profile.path()));
    EXPECT_EQ(tray_log_path(), logs_dir() / ("tray_" + common::format_day(platform::local_today()) + ".log"));
    EXPECT_TRUE(append_tray_log("« Quitter » a échoué : un."));
    EXPECT_TRUE(append_tray_log("deux"));
    const std::string text = read_text(tray_log_path()), nl = platform::line_end();
    ASSERT_GT(text.size(), 21u);
    EXPECT_EQ(text.substr(0, 10), common::format_day(platform::local_today()));
    EXPECT_EQ(text.substr(19), "  « Quitter » a échoué : un." + nl + text.substr(0, 19) + "  deux" + nl);
    // Where the folder cannot be made, nothing is written and nothing is thrown.
    std::filesystem::remove_all(logs_dir());
    testing_support::write_text(logs_dir(), "pas un dossier");
    EXPECT_FALSE(append_tray_log("trois"));
}

}  // namespace
}  // namespace tavelin::run
