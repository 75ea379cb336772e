#include "common/convert.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace tavelin::platform {
namespace {

using testing_support::temp_dir;

std::filesystem::path child() {
    auto dir = executable_path().parent_path();
    auto exe = dir / "tavelin_test_child.exe";
    return std::filesystem::exists(exe) ? exe : dir / "tavelin_test_child";
}

nlohmann::json wait_for_record(const std::filesystem::path& file) {
    for (int i = 0; i < 200 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return nlohmann::json::parse(testing_support::read_text(file), nullptr, false);
}

TEST(Process, ArgumentsArriveAsTheyWereGiven) {
    const std::vector<std::string> args = {
        "args",          "plain",        "",          "two words",        "tab\there",    "quote\"inside",
        "\"",            "back\\slash",  "trailing\\", "both \\\"mixed\\\\", "end space\\ ", "\\\\server\\share\\",
        "C:\\Program Files\\x\\", "a&b|c<d>e^f(g)", "%PATH%", "Éloïse 日本 😀", "line\nbreak"};
    process_output r = run_and_wait(child(), args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out, nullptr, false),
              nlohmann::json(std::vector<std::string>(args.begin() + 1, args.end())));
}

TEST(Process, ExitStatusAndBothStreamsAreKeptApart) {
    process_output r = run_and_wait(child(), {"exit", "3", "sortie é", "erreur"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "sortie é");
    EXPECT_EQ(r.err, "erreur");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotBlock) {
    // Well beyond a pipe's buffer on each stream, error first.
    process_output r = run_and_wait(child(), {"flood", "3000000"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.size(), 3000000u);
    EXPECT_EQ(r.err.size(), 3000000u);
}

#ifdef _WIN32
// A process the child starts may keep a copy of its standard error after the
// child has ended (Wine starts its desktop process so): the child's end, not
// the pipe's, ends the wait.
TEST(Process, TheChildsEndEndsTheWaitWhateverItLeftRunning) {
    const auto start = std::chrono::steady_clock::now();
    process_output r = run_and_wait(child(), {"linger", "40"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "fin");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "attente jusqu'à la fin du petit-enfant";
}
#endif

TEST(Process, OutputThatIsNotUtf8BecomesText) {
    process_output r = run_and_wait(child(), {"bytes", "8241ff"});
    EXPECT_TRUE(common::is_valid_utf8(r.out)) << r.out;
    EXPECT_NE(r.out.find('A'), std::string::npos);
}

TEST(Process, AMissingProgramCannotBeStarted) {
    temp_dir dir;
    EXPECT_THROW(run_and_wait(dir / "absent.exe", {}), process_error);
    EXPECT_THROW(start_detached(dir / "absent.exe", {}, std::nullopt, {}, start_mode::detached), process_error);
}

TEST(Process, DetachedChildGetsItsEnvironmentFolderAndArguments) {
    temp_dir dir;
    auto env = environment();
    env.emplace_back("TAVELIN_PROBE", "valeur é");
    start_detached(child(), {"record", common::path_text(dir / "given.json"), "TAVELIN_PROBE", "x y", "--tray"}, env,
                   dir.path(), start_mode::detached);
    nlohmann::json given = wait_for_record(dir / "given.json");
    ASSERT_TRUE(given.is_object());
    EXPECT_EQ(given["value"], "valeur é");
    EXPECT_TRUE(std::filesystem::equivalent(common::u8path(given["cwd"].get<std::string>()), dir.path()));
    EXPECT_EQ(given["args"], nlohmann::json({"x y", "--tray"}));

    // Without an environment of its own the child inherits this process's.
    testing_support::env_override probe("TAVELIN_PROBE", "hérité");
    start_detached(child(), {"record", common::path_text(dir / "inherited.json"), "TAVELIN_PROBE"}, std::nullopt, {},
                   start_mode::detached);
    nlohmann::json inherited = wait_for_record(dir / "inherited.json");
    ASSERT_TRUE(inherited.is_object());
    EXPECT_EQ(inherited["value"], "hérité");
}

TEST(Process, EnvironmentListsThisProcesssVariables) {
    testing_support::env_override probe("TAVELIN_PROBE_LIST", "a=b é");
    auto env = environment();
    auto it = std::find_if(env.begin(), env.end(), [](const auto& kv) { return kv.first == "TAVELIN_PROBE_LIST"; });
    ASSERT_NE(it, env.end());
    EXPECT_EQ(it->second, "a=b é");
    for (const auto& kv : env) EXPECT_FALSE(kv.first.empty());
}

TEST(Process, SystemFolderIsAnAbsoluteFolder) {
    EXPECT_TRUE(system_folder().is_absolute());
    EXPECT_TRUE(std::filesystem::is_directory(system_folder()));
}

}  // namespace
}  // namespace tavelin::platform
