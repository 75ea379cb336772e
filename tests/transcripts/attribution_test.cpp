#include "transcripts/attribution.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tavelin::transcripts {
namespace {

using testing_support::temp_dir;
using testing_support::write_text;

TEST(WorkFolder, Labels) {
    struct row { const char* cwd; const char* label; };
    for (auto r : std::initializer_list<row>{
             {"C:\\Users\\lea\\Documents\\Work\\ClientA\\challenge-1\\Lea\\src", "ClientA/challenge-1/Lea"},
             {"C:\\Users\\lea\\Documents\\Work\\ClientA\\challenge-1", "ClientA/challenge-1"},
             {"/home/lea/projects/site/src/app", "lea/projects/site"},
             {"challenge-3\\notes", "challenge-3/notes"},
             {"C:\\", ""},
             {"", ""},
             {"//\\\\", ""},
             {"/sessions/x/local-agent-mode-sessions/a/b", ""},
             {"/sessions/x/Local-Agent-Mode-Sessions/a", "x/Local-Agent-Mode-Sessions/a"},
             {"D:/Clients/Acme/Challenge 10/dist/Build", "Acme/Challenge 10"},
             {"D:/Clients/Acme/CHALLENGE_3/NODE_MODULES", "Acme/CHALLENGE_3"},
             {"D:/x/challenge-/y/z", "challenge-/y/z"},
             {"D:/x/challenge--2/y", "x/challenge--2/y"},
             {"D:/x/challenge-2b/y", "x/challenge-2b/y"},
             {"D:/x/challenge7/y/z", "x/challenge7/y"},
         })
        EXPECT_EQ(work_folder(r.cwd), r.label) << r.cwd;
    std::string long_piece(150, 'x');
    EXPECT_EQ(work_folder("/a/" + long_piece), std::string(common::cp_head("a/" + long_piece, 120)));
    EXPECT_EQ(common::cp_length(work_folder("/é/" + long_piece + "é/b")), 120u);
}

TEST(WorkFolder, ChallengePieces) {
    for (const char* yes : {"challenge-2", "Challenge 10", "CHALLENGE_3", "challenge7"}) EXPECT_TRUE(is_challenge_piece(yes)) << yes;
    for (const char* no : {"challenge-", "challenge--2", "challenge-2b", "challenges-2", "my challenge-2", "challenge"})
        EXPECT_FALSE(is_challenge_piece(no)) << no;
}

TEST(WorkFolder, CoworkDescriptor) {
    temp_dir dir;
    auto session = dir / "sessions/acct/local_abc/.claude/projects/p/s.jsonl";
    auto descriptor = dir / "sessions/acct/local_abc.json";
    struct row { std::string content; const char* folder; };
    for (const auto& r : std::vector<row>{
             {R"({"userSelectedFolders": ["D:\\Docs", "D:\\Work\\ClientA\\Challenge 2"]})", "D:\\Work\\ClientA\\Challenge 2"},
             {R"({"userSelectedFolders": ["D:\\Docs", "E:\\Other"]})", "D:\\Docs"},
             {R"({"userSelectedFolders": ["", null, "D:\\Docs"]})", "D:\\Docs"},
             {R"({"userSelectedFolders": []})", ""},
             {R"({"other": 1})", ""},
             {R"(["D:\\Docs"])", ""},
             {"not json", ""},
             {"\xEF\xBB\xBF{\"userSelectedFolders\": [\"D:\\\\Docs\"]}", ""},  // a byte-order mark spoils it
             {"{\"userSelectedFolders\": [\"D:\\\\Docs\", " +
                  testing_support::nested_arrays(testing_support::VERY_DEEP) + "]}",
              ""},
         }) {
        write_text(descriptor, r.content);
        EXPECT_EQ(cowork_cwd(session), r.folder) << r.content.substr(0, 80);
    }
    std::filesystem::remove(descriptor);
    EXPECT_EQ(cowork_cwd(session), "");
    EXPECT_EQ(cowork_cwd(dir / "sessions/acct/other/s.jsonl"), "");
}

}  // namespace
}  // namespace tavelin::transcripts
