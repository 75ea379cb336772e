#include "common/convert.h"
#include "transcripts/discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "config/config.h"
#include "platform/files.h"
#include "server/report_fixture.h"
#include "test_support.h"

namespace tavelin::transcripts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::env_override;
using testing_support::log_lines;
using testing_support::temp_dir;

// A throw-away Windows-like profile.
class DiscoveryTest : public ::testing::Test {
protected:
    temp_dir profile;
    env_override user{"USERPROFILE", common::path_text(profile.path())};
    env_override local{"LOCALAPPDATA", common::path_text(profile / "AppData/Local")};
    env_override roaming{"APPDATA", common::path_text(profile / "AppData/Roaming")};
    fs::path cowork = profile / "AppData/Roaming/Claude/local-agent-mode-sessions";
    fs::path code = profile / ".claude/projects";
    log_lines log;
    config::settings cfg = config::CONFIG();

    fs::path touch(const fs::path& p, std::chrono::seconds age = 0s, std::string_view content = "{}\n") {
        fs::create_directories(platform::os_path(p.parent_path()));
        platform::append_to_file(p, content);  // closed before its time is set
        fs::last_write_time(platform::os_path(p), fs::file_time_type::clock::now() - age);
        return p;
    }
    std::vector<std::string> listed(std::optional<int> lookback = std::nullopt) {
        std::vector<std::string> out;
        for (const auto& f : collect_files(cfg, log.fn(), lookback, 1, 0.0)) {
            std::string rel = common::path_text(f.path.lexically_relative(profile.path()));
            out.push_back(f.source + ":" + common::replace_all(rel, "\\", "/"));
        }
        return out;
    }
};

TEST_F(DiscoveryTest, WindowOfModificationTimes) {
    fs::create_directories(cowork);
    touch(code / "p/recent.jsonl", 3 * 86400s - 30s);
    touch(code / "p/old.jsonl", 3 * 86400s + 30s);
    touch(code / "p/week.jsonl", 9 * 86400s - 30s);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Claude Code:.claude/projects/p/recent.jsonl"}));
    EXPECT_EQ(listed(7).size(), 3u);
    cfg.days = 7;  // the larger of the setting and the look-back
    EXPECT_EQ(listed(2).size(), 3u);
    EXPECT_EQ(log.lines.back(), "  3 transcript(s) dans la fenetre.");
}

TEST_F(DiscoveryTest, NamesAndFoldersLeftOut) {
    touch(cowork / "a/s.jsonl");
    touch(cowork / "a/audit.jsonl");
    touch(code / "p/Audit.jsonl");
    touch(code / "p/x-AUDIT-y.jsonl");
    touch(code / "p/s__agent-1.jsonl");
    touch(code / "p/t__Agent-1.jsonl");  // another name: Windows would take both for one file
    touch(code / "p/x.JSONL");
    touch(code / "p/notes.txt");
    touch(code / "p/empty.jsonl", 0s, "");
    touch(code / "p/_sessions_raw/deep/er/s.jsonl");
    touch(code / "q/_Sessions_Raw/s.jsonl");
    auto got = listed();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Claude Code:.claude/projects/p/t__Agent-1.jsonl",
                                             "Claude Code:.claude/projects/q/_Sessions_Raw/s.jsonl",
                                             "Cowork:AppData/Roaming/Claude/local-agent-mode-sessions/a/s.jsonl"}));
}

TEST_F(DiscoveryTest, CoworkFirstAndFilesBeforeSubFolders) {
    touch(code / "p/sub/b.jsonl");
    touch(code / "p/a.jsonl");
    touch(cowork / "org/local_1/s.jsonl");
    EXPECT_EQ(listed(), (std::vector<std::string>{"Cowork:AppData/Roaming/Claude/local-agent-mode-sessions/org/local_1/s.jsonl",
                                                  "Claude Code:.claude/projects/p/a.jsonl",
                                                  "Claude Code:.claude/projects/p/sub/b.jsonl"}));
}

TEST_F(DiscoveryTest, DeepPathsAreListed) {
    // The desktop application nests its sessions deep: past the 260
    // characters of an ordinary Windows path.
    fs::path deep = cowork;
    for (char i = '0'; i < '8'; ++i) deep /= std::string("0123456789abcdef-0123456789abcdef-").append(1, i);
    touch(deep / "local_x/session.jsonl");
    ASSERT_GT(common::path_text(deep).size(), 300u);
    auto got = listed();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(common::ends_with(got[0], "local_x/session.jsonl"));
}

TEST_F(DiscoveryTest, CoworkCandidates) {
    fs::path packages = profile / "AppData/Local/Packages";
    fs::create_directories(packages / "claude_a");
    fs::create_directories(packages / "Claude_b");
    fs::create_directories(packages / "Other");
    touch(packages / "ClaudeFile");  // taken by name alone
    auto tail = [&](const fs::path& p) { return common::replace_all(common::path_text(p.lexically_relative(profile.path())), "\\", "/"); };
    auto bases = cowork_bases();
    ASSERT_EQ(bases.size(), 4u);
    EXPECT_EQ(tail(bases[0]), "AppData/Local/Packages/ClaudeFile/LocalCache/Roaming/Claude/local-agent-mode-sessions");
    EXPECT_EQ(tail(bases[1]), "AppData/Local/Packages/Claude_b/LocalCache/Roaming/Claude/local-agent-mode-sessions");
    EXPECT_EQ(tail(bases[2]), "AppData/Local/Packages/claude_a/LocalCache/Roaming/Claude/local-agent-mode-sessions");
    EXPECT_EQ(tail(bases[3]), "AppData/Roaming/Claude/local-agent-mode-sessions");
    // None can be listed: the first, so that its readiness test fails and says so.
    EXPECT_EQ(cowork_base(), bases[0]);
    fs::create_directories(bases[2]);
    EXPECT_EQ(cowork_base(), bases[2]);
    {
        env_override no_local("LOCALAPPDATA", "");
        env_override no_roaming("APPDATA", std::nullopt);
        auto fallback = cowork_bases();
        EXPECT_EQ(fallback.size(), 4u);  // LOCALAPPDATA falls back on the profile's AppData\Local
        EXPECT_EQ(tail(fallback.back()), "AppData/Roaming/Claude/local-agent-mode-sessions");
    }
}

TEST_F(DiscoveryTest, UnreadableSourceIsLoggedAndSkipped) {
    touch(code / "p/a.jsonl");
    touch(cowork, 0s, "");  // there, and no folder
    EXPECT_FALSE(_source_ready(cowork, 2, 0.01));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Claude Code:.claude/projects/p/a.jsonl"}));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "  (source indisponible après plusieurs essais : " + common::path_text(cowork_bases().back()) + ")");
    EXPECT_EQ(log.lines[1], "  1 transcript(s) dans la fenetre.");
    fs::remove(cowork);
    fs::create_directories(cowork);
    EXPECT_TRUE(_source_ready(cowork, 1, 0.0));
}

TEST_F(DiscoveryTest, CoworkFolderProvablyAbsent) {
    fs::path roaming = profile / "AppData/Roaming", packages = profile / "AppData/Local/Packages";
    fs::create_directories(roaming);
    fs::create_directories(profile / "AppData/Local");
    struct layout {
        const char* what;
        std::function<void()> make;
        bool absent;
    };
    const layout layouts[] = {
        {"nothing", [] {}, true},
        {"Claude without sessions", [&] { fs::create_directories(roaming / "Claude/logs"); }, true},
        {"a package without sessions", [&] { fs::create_directories(packages / "Claude_x/LocalCache"); }, true},
        {"other packages", [&] { fs::create_directories(packages / "Other"); }, true},
        {"sessions folder, empty", [&] { fs::create_directories(cowork); }, false},
        {"a file in the sessions folder's place", [&] { touch(cowork); }, false},
        {"a file in Claude's place", [&] { touch(roaming / "Claude"); }, false},
        {"a file in Packages' place", [&] { touch(packages); }, false},
        {"a package's sessions only", [&] { fs::create_directories(packages / "Claude_x/LocalCache/Roaming/Claude/local-agent-mode-sessions"); }, false},
        // The same folder on Windows; maybe another elsewhere, so not absent either.
        {"sessions in other letters", [&] { fs::create_directories(roaming / "Claude/LOCAL-AGENT-MODE-SESSIONS"); }, false},
        // A roaming profile that is not there yet may still bring the folder.
        {"no roaming folder", [&] { fs::remove_all(roaming); }, false},
    };
    for (const auto& l : layouts) {
        fs::create_directories(roaming);
        fs::remove_all(roaming / "Claude");
        fs::remove_all(packages);
        l.make();
        EXPECT_EQ(cowork_absent(), l.absent) << l.what;
    }
}

// Each source in each state, through discovery: an absent one (its home
// there, its own folder not) gets no attempt and one line; a home that is
// itself missing, or a folder that is there and cannot be listed, gets the
// readiness test and the line that says it failed.
TEST_F(DiscoveryTest, AnAbsentSourceIsNotWaitedFor) {
    enum class seen { listed, absent, unavailable };
    auto mk = [](const fs::path& p) { fs::create_directories(p); };
    const fs::path roaming = profile / "AppData/Roaming", elsewhere = profile / "ailleurs";
    struct layout {
        const char* what;
        std::function<void()> make;
        seen cowork, code;
        bool profile_missing = false;
    };
    const layout layouts[] = {
        {"both there, empty", [&] { mk(cowork); mk(code); }, seen::listed, seen::listed},
        {"Cowork alone: no .claude in the profile", [&] { mk(cowork); }, seen::listed, seen::absent},
        {"Cowork alone: .claude without projects", [&] { mk(cowork); mk(profile / ".claude/todos"); }, seen::listed,
         seen::absent},
        {"Claude Code alone: Claude without sessions", [&] { mk(roaming / "Claude/logs"); mk(code); }, seen::absent,
         seen::listed},
        {"neither", [&] { mk(roaming); }, seen::absent, seen::absent},
        {"a file in the projects folder's place", [&] { mk(cowork); touch(code); }, seen::listed, seen::unavailable},
        {"a file in .claude's place", [&] { mk(cowork); touch(profile / ".claude"); }, seen::listed, seen::unavailable},
        {"a file in the sessions folder's place", [&] { touch(cowork); mk(code); }, seen::unavailable, seen::listed},
        {"no roaming folder", [&] { mk(profile / "AppData/Local"); mk(code); }, seen::unavailable, seen::listed},
        {"no profile folder", [&] { mk(cowork); }, seen::listed, seen::unavailable, true},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.what);
        fs::remove_all(profile / "AppData");
        fs::remove_all(profile / ".claude");
        l.make();
        env_override user_profile("USERPROFILE", common::path_text(l.profile_missing ? elsewhere : profile.path()));
        log.lines.clear();
        EXPECT_TRUE(collect_files(cfg, log.fn(), std::nullopt, 4, 0.0).empty());
        std::vector<std::string> expected;
        for (auto [state, base] : {std::pair{l.cowork, cowork_base()}, std::pair{l.code, claude_code_base()}}) {
            if (state == seen::absent) expected.push_back("  (source absente : " + common::path_text(base) + ")");
            if (state == seen::unavailable)
                expected.push_back("  (source indisponible après plusieurs essais : " + common::path_text(base) + ")");
        }
        expected.push_back("  0 transcript(s) dans la fenetre.");
        EXPECT_EQ(log.lines, expected);
        EXPECT_EQ(claude_code_absent(), l.code == seen::absent);
    }
}

}  // namespace
}  // namespace tavelin::transcripts
