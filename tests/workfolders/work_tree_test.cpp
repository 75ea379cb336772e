/*
 * Exercises the building of a person's work folders at three levels: the root chosen from the
 * settings, the splitting of a server path into usable names, and the whole run against a scripted
 * backend. The fixture tests follow one path: put files under a temporary root, script the answer
 * to get-challenges, call ensure_work_folders, then compare the returned count, the log lines and
 * the tree on disk. The answer has to be scripted before the call. The log keeps growing within a
 * test, so a test that runs several scenarios clears it in between.
 */
#include "common/convert.h"
#include "workfolders/work_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "backend_support.h"
#include "platform/files.h"
#include "server/report_fixture.h"
#include "test_support.h"

namespace tavelin::workfolders {
namespace {

namespace fs = std::filesystem;
using testing_support::env_override;
using testing_support::log_lines;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;

// Every entry below `dir`, as "/"-separated relative paths.
std::set<std::string> tree_of(const fs::path& dir) {
    // A set makes the comparison independent of the order in which the system lists entries.
    // Folders are listed as well as files, so a stray empty folder also fails a test.
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        // Computed on the text of the path alone, so a link is listed under its own name rather
        // than its target's.
        std::string rel = common::path_text(it->path().lexically_relative(dir));
        for (char& c : rel)
            if (c == '\\') c = '/';
        out.insert(rel);
    }
    return out;
}

TEST(WorkRoot, DefaultUnderTheHomeFoldersOwnDocuments) {
    temp_dir home;
    // The home folder comes from this variable, so the result depends on the temporary folder and
    // not on the account running the tests.
    env_override profile("USERPROFILE", common::path_text(home.path()));
    config::settings cfg = config::CONFIG();
    EXPECT_EQ(work_root(cfg), home.path() / "Documents" / "Ostrane");
    // A setting made only of blanks counts as no setting and gives the same default.
    cfg.work_root = " \t ";
    EXPECT_EQ(work_root(cfg), home.path() / "Documents" / "Ostrane");
}

TEST(WorkRoot, SettingWithHomeAndVariablesExpanded) {
    temp_dir home;
    env_override profile("USERPROFILE", common::path_text(home.path()));
    env_override base("TV_TEST_BASE", common::path_text(home / "base"));
    // Removed from the environment for this test, so that the row using it shows an unknown
    // variable staying in the path as typed.
    env_override unset("TV_TEST_UNSET", std::nullopt);
    // Expected paths are built with the platform's separator because the result uses it even where
    // the setting has the other one. The cast is needed where the path character type is wide.
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    struct row {
        std::string setting, expected;
    } rows[] = {
        {"  ~\\Travail  ", common::path_text(home.path()) + sep + "Travail"},
        {"~/Travail", common::path_text(home.path()) + sep + "Travail"},
        {"~", common::path_text(home.path())},
        {"%TV_TEST_BASE%\\Équipe", common::path_text(home / "base") + sep + "Équipe"},
        {"%TV_TEST_UNSET%/x", "%TV_TEST_UNSET%" + sep + "x"},
        {"~autre/x", "~autre" + sep + "x"},  // only the user's own home
        {"a%%b%", "a%%b%"},
    };
    // For example "  ~\Travail  " loses its outer blanks, "~" becomes the home folder and the
    // backslash becomes the native separator. In "a%%b%" no pair of percent signs encloses a known
    // variable, so the text comes back unchanged.
    for (const row& r : rows) {
        config::settings cfg = config::CONFIG();
        cfg.work_root = r.setting;
        EXPECT_EQ(common::path_text(work_root(cfg)), r.expected) << r.setting;
    }
}

TEST(SafePieces, OnlyOrdinaryNamesBelowTheRoot) {
    EXPECT_EQ(safe_pieces("Acme/challenge-1/Léa"), (std::vector<std::string>{"Acme", "challenge-1", "Léa"}));
    // Near misses of the reserved device names: CONSOLE only starts with CON, COM10 has one digit
    // too many, nul_x goes on after the name, and x.con has it as an extension.
    EXPECT_EQ(safe_pieces("a b/c.d/CONSOLE/COM10/nul_x/x.con"),
              (std::vector<std::string>{"a b", "c.d", "CONSOLE", "COM10", "nul_x", "x.con"}));
    // Separators in a row are one, and a trailing one is none.
    EXPECT_EQ(safe_pieces("Acme/challenge-1/"), (std::vector<std::string>{"Acme", "challenge-1"}));
    // Empty pieces are dropped only after a first name; a leading separator makes the path
    // absolute and is refused below.
    EXPECT_EQ(safe_pieces("Acme//challenge-2"), (std::vector<std::string>{"Acme", "challenge-2"}));
    EXPECT_EQ(safe_pieces("a\\/b//"), (std::vector<std::string>{"a", "b"}));
    // One bad piece refuses the whole path; nothing is repaired or resolved. "a/../x" is refused
    // although it would end inside the root, and "a/NUL .md" because the part before the dot, less
    // its trailing space, is a device name.
    for (const char* bad :
         {"", "/", "//", "../x", "a/../x", "a\\..\\..\\x", "a/./b", "a//../x", "/x", "//x", "\\x", "\\\\server\\share\\x",
          "C:\\x", "C:x", "x:y", "a/b.txt:stream", "CON", "con.txt", "a/NUL .md", "Aux", "COM1", "lpt9.log",
          "COM\xC2\xB9", "CONIN$", "a./b", "a /b", "a/b.", "a/b "})
        EXPECT_FALSE(safe_pieces(bad)) << bad;
    // The length is given explicitly, since a view built from the bare literal would stop at the
    // zero byte and test only "a".
    EXPECT_FALSE(safe_pieces(std::string_view("a\0b", 3)));
}

// Gives each test its own root, log and settings on top of the scripted backend.
class WorkTreeTest : public testing_support::BackendTest {
protected:
    temp_dir dir;
    // Declared after dir because it is initialised from it. The folder is not created here:
    // several tests check that a run with nothing to write leaves it absent.
    fs::path root = dir.path() / "racine";
    log_lines log;

    // Works on a copy of the backend's settings. The defaults give a complete identity; passing
    // empty strings removes one or both halves of it.
    config::settings identified(const std::string& name = "Léa Martin", const std::string& email = "lea@example.com") const {
        config::settings c = cfg();
        c.collaborator = name;
        c.collaborator_email = email;
        c.work_root = common::path_text(root);
        return c;
    }
    void answer_work(const json& work) const {
        // Wraps the lists in a successful answer, so a test states only its folders and files.
        script({{"function", "get-challenges"}, {"body", {{"ok", true}, {"work", work}}}});
    }
};

TEST_F(WorkTreeTest, NoIdentityNoRequest) {
    EXPECT_EQ(ensure_work_folders(identified("", ""), log.fn()), 0);
    EXPECT_TRUE(received("get-challenges").empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(WorkTreeTest, RequestAndTheBackendsOwnTree) {
    // The backend's seeded challenge gives the person's folder and the
    // instruction file beside it.
    EXPECT_EQ(ensure_work_folders(identified("", "lea.martin@example.com"), log.fn()), 1);
    // The whole payload is compared as one line, so an added, missing or renamed field fails here.
    // The absent name is sent as an empty string, not left out.
    EXPECT_EQ(common::dump_line(only_payload("get-challenges")),
              R"({"collaborator": "", "email": "lea.martin@example.com", "with_commits": false, "with_work": true})");
    // Three folders now exist but the count above is 1: parents made on the way to a listed folder
    // are not counted.
    EXPECT_EQ(tree_of(root), (std::set<std::string>{"Demo", "Demo/challenge-1", "Demo/challenge-1/Lea",
                                                    "Demo/challenge-1/CONSIGNES.md"}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"  [dossiers] 1 dossier(s) de travail créé(s) dans " +
                                                  common::path_text(root) + "."});
    log.lines.clear();
    // A second run finds everything in place, so it counts nothing and writes no summary line.
    EXPECT_EQ(ensure_work_folders(identified("", "lea.martin@example.com"), log.fn()), 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(WorkTreeTest, ServerFailureLoggedOnce) {
    script({{"function", "get-challenges"}, {"status", 503}});
    EXPECT_EQ(ensure_work_folders(identified(), log.fn()), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The detail after the status is left open.
    EXPECT_TRUE(log.lines[0].rfind("  [dossiers] serveur injoignable (HTTP 503", 0) == 0) << log.lines[0];
    EXPECT_TRUE(common::ends_with(log.lines[0], ").")) << log.lines[0];
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(WorkTreeTest, NothingToDoWhenWorkIsMissingOrEmpty) {
    // Four ways for the server to say there is no work: no key, an empty object, null, and both
    // lists present but empty. None is an error.
    for (const json& body : {json{{"ok", true}}, json{{"ok", true}, {"work", json::object()}},
                             json{{"ok", true}, {"work", nullptr}},
                             json{{"ok", true}, {"work", {{"folders", json::array()}, {"files", json::object()}}}}}) {
        script({{"function", "get-challenges"}, {"body", body}});
        EXPECT_EQ(ensure_work_folders(identified(), log.fn()), 0) << body;
    }
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(WorkTreeTest, FoldersCreatedCountedAndRefusalsLogged) {
    fs::create_directories(root / "Acme" / "existe");
    // A file where a folder is listed: the system refuses the folder.
    write_text(root / "Acme" / "occupe", "x");
    // Entry by entry: existe is already there, challenge-1/Léa is made, occupe/dessous is refused,
    // challenge-2/Léa is made, and the repeated challenge-1/Léa now exists. That gives 2, and the
    // refusal does not stop the entries after it.
    answer_work({{"folders", {"Acme/existe", "Acme/challenge-1/Léa", "Acme/occupe/dessous", "Beta/challenge-2/Léa",
                              "Acme/challenge-1/Léa"}}});
    EXPECT_EQ(ensure_work_folders(identified(), log.fn()), 2);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(log.lines[0].rfind("  [dossiers] Acme/occupe/dessous : ", 0) == 0) << log.lines[0];
    // The reason comes from the system and varies, so the test only requires that there is one.
    EXPECT_GT(log.lines[0].size(), std::string("  [dossiers] Acme/occupe/dessous : ").size());
    EXPECT_EQ(log.lines[1], "  [dossiers] 2 dossier(s) de travail créé(s) dans " + common::path_text(root) + ".");
    // The name goes through u8path because a plain narrow string may be read in another encoding
    // on Windows.
    EXPECT_TRUE(fs::is_directory(root / "Acme" / "challenge-1" / common::u8path("Léa")));
    EXPECT_TRUE(fs::is_directory(root / "Beta" / "challenge-2" / common::u8path("Léa")));
    EXPECT_EQ(read_text(root / "Acme" / "occupe"), "x");
}

TEST_F(WorkTreeTest, InstructionFilesKeepTheServersLineEnds) {
    const std::string consignes = "# Challenge 1\n\nLivrer le plan.\n";
    write_text(root / "Acme" / "challenge-1" / "CONSIGNES.md", "# Challenge 1\r\n\r\nLivrer le plan.\r\n");
    write_text(root / "Acme" / "challenge-1" / "ANCIEN.md", "# Challenge 1\r\rLivrer le plan.\r");
    write_text(root / "Acme" / "challenge-2" / "CONSIGNES.md", "ancien texte\r\n");
    const fs::path same = root / "Acme" / "challenge-1" / "CONSIGNES.md";
    const fs::path lone_cr = root / "Acme" / "challenge-1" / "ANCIEN.md";
    // Set an hour back so that a rewrite, which would stamp the current time, shows even if the
    // text were the same.
    auto old = fs::last_write_time(same) - std::chrono::hours(1);
    fs::last_write_time(same, old);
    fs::last_write_time(lone_cr, old);

    answer_work({{"folders", json::array()},
                 {"files",
                  {{"Acme/challenge-1/CONSIGNES.md", consignes},
                   {"Acme/challenge-1/ANCIEN.md", consignes},
                   {"Acme/challenge-2/CONSIGNES.md", "nouveau\ntexte\n"},
                   {"Acme/challenge-3/sous/CRLF.md", "ligne\r\nsuivante\r\n"},
                   {"Vide/rien.md", ""}}}});
    EXPECT_EQ(ensure_work_folders(identified(), log.fn()), 0);
    EXPECT_TRUE(log.lines.empty());
    // Equal but for the line ends: untouched.
    EXPECT_EQ(fs::last_write_time(same), old);
    EXPECT_EQ(fs::last_write_time(lone_cr), old);
    EXPECT_EQ(read_text(same), "# Challenge 1\r\n\r\nLivrer le plan.\r\n");
    // Changed: the server's text exactly, no CR added.
    EXPECT_EQ(read_text(root / "Acme" / "challenge-2" / "CONSIGNES.md"), "nouveau\ntexte\n");
    // Under a folder that is not listed: the folders made, not counted.
    EXPECT_EQ(read_text(root / "Acme" / "challenge-3" / "sous" / "CRLF.md"), "ligne\r\nsuivante\r\n");
    // An empty text equals a missing file.
    EXPECT_FALSE(fs::exists(root / "Vide" / "rien.md"));
}

TEST_F(WorkTreeTest, EntriesThatWouldLeaveTheRootWriteNothing) {
    fs::create_directories(root);
    // Taken from the parent of the root, so that something written beside the root by "../x" would
    // show up too.
    const auto before = tree_of(dir.path());
    json folders = json::array(), files = json::object();
    for (const char* bad : {"../x", "a/../../x", "a\\..\\..\\x", "C:\\x", "C:x", "\\x", "/x", "CON", "x:y",
                            "NUL.txt", "a/b.", "a/b ", "..", "", "a//../x"}) {
        // Each bad name is tried as a folder, as a file, and as the folder part of a file path,
        // since a check could be missing from just one of these routes.
        folders.push_back(bad);
        files[bad] = "texte";
        files[std::string(bad) + "/f.md"] = "texte";
    }
    folders.push_back(42);  // a number is a name like another
    answer_work({{"folders", folders}, {"files", files}});
    // The 1 is the folder "42"; every other entry is dropped.
    EXPECT_EQ(ensure_work_folders(identified(), log.fn()), 1);
    auto after = before;
    after.insert("racine/42");
    EXPECT_EQ(tree_of(dir.path()), after);
    // Names refused for their form get no line of their own, unlike folders refused by the system
    // or reached through a link.
    EXPECT_EQ(log.lines.size(), 1u);  // the summary only
}

// A folder link is never gone through, and said; a link at an instruction
// file's name is replaced by the server's file, never written through.
TEST_F(WorkTreeTest, LinksInsideTheTreeAreNeverWrittenThrough) {
    temp_dir elsewhere;
    fs::create_directories(root / "Acme");
    // Returns an empty string on success and otherwise the reason. Creating links may need a
    // privilege, hence the skip rather than a failure.
    std::string why = testing_support::make_symlink(elsewhere.path(), root / "Acme" / "lien", true);
    if (!why.empty()) GTEST_SKIP() << "liens symboliques indisponibles ici : " << why;
    write_text(elsewhere / "cible.md", "à garder");
    ASSERT_EQ(testing_support::make_symlink(elsewhere / "cible.md", root / "Acme" / "fichier.md", false), "");
    answer_work({{"folders", {"Acme/lien/challenge-1", "Acme/ok"}},
                 {"files", {{"Acme/lien/CONSIGNES.md", "x"}, {"Acme/fichier.md", "texte du serveur"}}}});
    // Only Acme/ok counts. Replacing the file link is neither counted nor logged.
    EXPECT_EQ(ensure_work_folders(identified(), log.fn()), 1);
    EXPECT_EQ(tree_of(elsewhere.path()), std::set<std::string>{"cible.md"});
    EXPECT_EQ(read_text(elsewhere / "cible.md"), "à garder");
    EXPECT_FALSE(fs::is_symlink(root / "Acme" / "fichier.md"));
    EXPECT_EQ(read_text(root / "Acme" / "fichier.md"), "texte du serveur");
    // The order is fixed: folder entries, then file entries, then the summary.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "  [dossiers] Acme/lien/challenge-1 : lien non suivi",
                             "  [dossiers] Acme/lien/CONSIGNES.md : lien non suivi",
                             "  [dossiers] 1 dossier(s) de travail créé(s) dans " + common::path_text(root) + "."}));
}

// An instruction file that is a hard link to a file outside the root: the
// server's text takes the name, the other file keeps its content.
TEST_F(WorkTreeTest, AHardLinkedInstructionFileKeepsItsOtherName) {
    temp_dir elsewhere;
    write_text(elsewhere / "contrat.md", "contenu à garder\n");
    fs::create_directories(root / "Acme");
    std::error_code ec;
    // The error_code form reports a failure instead of throwing, so file systems without hard
    // links skip the test.
    fs::create_hard_link(elsewhere / "contrat.md", root / "Acme" / "r.md", ec);
    if (ec) GTEST_SKIP() << "liens physiques indisponibles ici : " << ec.message();
    // Confirms that both names show the same content before the run; otherwise the checks below
    // would prove nothing.
    ASSERT_EQ(read_text(root / "Acme" / "r.md"), "contenu à garder\n");
    answer_work({{"files", {{"Acme/r.md", "texte du serveur\n"}}}});
    EXPECT_EQ(ensure_work_folders(identified(), log.fn()), 0);
    EXPECT_TRUE(log.lines.empty());
    // Both names share one content, so writing into the existing file would change the other too.
    // The two results can differ only if this name was given a new file.
    EXPECT_EQ(read_text(root / "Acme" / "r.md"), "texte du serveur\n");
    EXPECT_EQ(read_text(elsewhere / "contrat.md"), "contenu à garder\n");
    // Nothing is left beside it.
    EXPECT_EQ(tree_of(root / "Acme"), std::set<std::string>{"r.md"});
}

// "Acme/challenge-1/" and "Acme//challenge-2" name the folders they would
// name on any system; they are made, not dropped.
TEST_F(WorkTreeTest, EmptyPiecesAreSeparators) {
    // The file's doubled separators must lead to the same challenge-2 folder as the folder entry,
    // so only two folders are counted.
    answer_work({{"folders", {"Acme/challenge-1/", "Acme//challenge-2"}},
                 {"files", {{"Acme//challenge-2//CONSIGNES.md", "c2"}}}});
    EXPECT_EQ(ensure_work_folders(identified(), log.fn()), 2);
    EXPECT_EQ(tree_of(root), (std::set<std::string>{"Acme", "Acme/challenge-1", "Acme/challenge-2",
                                                    "Acme/challenge-2/CONSIGNES.md"}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"  [dossiers] 2 dossier(s) de travail créé(s) dans " +
                                                  common::path_text(root) + "."});
}

// Lists deeper, longer or slower than the limits: what is within them is
// made, the rest gets one line, and the call returns.
TEST_F(WorkTreeTest, ListsBeyondTheLimitsAreCutWithALine) {
    // Builds a path of the given number of pieces: deep(3) is "p/p/p". The loop starts at 1
    // because the first "p" is already a level.
    auto deep = [](std::size_t levels) {
        std::string entry = "p";
        for (std::size_t i = 1; i < levels; ++i) entry += "/p";
        return entry;
    };
    // A file's own name counts as a level: the limit less one plus "/f.md" just fits, while the
    // full limit plus "/g.md" is one too many.
    answer_work({{"folders", {deep(WORK_TREE_MAX_DEPTH), deep(WORK_TREE_MAX_DEPTH + 1), deep(2000)}},
                 {"files", {{deep(WORK_TREE_MAX_DEPTH - 1) + "/f.md", "f"}, {deep(WORK_TREE_MAX_DEPTH) + "/g.md", "g"}}}});
    EXPECT_EQ(ensure_work_folders(identified(), log.fn()), 1);
    const std::string too_deep = " : plus de " + std::to_string(WORK_TREE_MAX_DEPTH) + " niveaux, ignoré.";
    // Only the 2000-level entry, 3999 characters long, is cut to 200. The other two are expected
    // whole; the longer, the one ending in "/g.md", has twice the limit plus 4 characters, so a
    // depth limit above 98 would need these lines changed.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "  [dossiers] " + deep(WORK_TREE_MAX_DEPTH + 1) + too_deep,
                             "  [dossiers] " + deep(2000).substr(0, 200) + "…" + too_deep,  // cut
                             "  [dossiers] " + deep(WORK_TREE_MAX_DEPTH) + "/g.md" + too_deep,
                             "  [dossiers] 1 dossier(s) de travail créé(s) dans " + common::path_text(root) + "."}));
    fs::path last = root;
    for (std::size_t i = 0; i < WORK_TREE_MAX_DEPTH; ++i) last /= "p";
    EXPECT_TRUE(fs::is_directory(last));
    // A path that is too deep is skipped entirely, not created down to the limit.
    EXPECT_FALSE(fs::exists(last / "p"));
    EXPECT_EQ(read_text(last.parent_path() / "f.md"), "f");

    // At most so many entries, folders first.
    log.lines.clear();
    // Four folders and one file make five entries. With a limit of 3, a, b and c are made; d and
    // the file are the two ignored, even though the file's folder exists.
    answer_work({{"folders", {"a", "b", "c", "d"}}, {"files", {{"a/f.md", "f"}}}});
    EXPECT_EQ(ensure_work_folders(identified(), log.fn(), {WORK_TREE_MAX_DEPTH, 3, WORK_TREE_TIME_LIMIT}), 3);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "  [dossiers] liste du serveur trop longue : 2 entrée(s) au-delà des 3 premières ignorée(s).",
                  "  [dossiers] 3 dossier(s) de travail créé(s) dans " + common::path_text(root) + "."}));
    EXPECT_FALSE(fs::exists(root / "d"));
    EXPECT_FALSE(fs::exists(root / "a" / "f.md"));

    // Out of time: nothing more is touched.
    log.lines.clear();
    // With no time allowed, all three entries are left over: two folders and one file. Nothing was
    // created, so the stop line stands alone without a summary.
    answer_work({{"folders", {"e", "f"}}, {"files", {{"a/f.md", "f"}}}});
    EXPECT_EQ(ensure_work_folders(identified(), log.fn(), {WORK_TREE_MAX_DEPTH, WORK_TREE_MAX_ENTRIES,
                                                           std::chrono::milliseconds(0)}),
              0);
    EXPECT_EQ(log.lines, std::vector<std::string>{
                             "  [dossiers] synchronisation arrêtée au bout de 0 s : 3 entrée(s) non traitée(s)."});
    EXPECT_FALSE(fs::exists(root / "e"));
}

TEST_F(WorkTreeTest, AnswersOfTheWrongShapeEndTheCall) {
    // Each fragment is the part of the error message that tells which level of the answer had the
    // wrong type.
    struct row {
        json body;
        const char* fragment;
    } rows[] = {
        {json::array({1, 2}), "objet JSON attendu"},
        {{{"work", "texte"}}, "« work »"},
        {{{"work", {{"folders", "Acme"}}}}, "« folders »"},
        {{{"work", {{"files", json::array({"a"})}}}}, "« files »"},
    };
    for (const row& r : rows) {
        script({{"function", "get-challenges"}, {"body", r.body}});
        // Caught by hand because the message is checked as well. Reaching the line after the call
        // means no error was raised, which is itself a failure.
        try {
            ensure_work_folders(identified(), log.fn());
            ADD_FAILURE() << "pas d'erreur pour " << r.body;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(r.fragment), std::string::npos) << e.what();
        }
    }
    // These errors come before the root is created.
    EXPECT_FALSE(fs::exists(root));

    // Entries before the bad one stay applied.
    answer_work({{"folders", {"Acme/a"}}, {"files", {{"Acme/ok.md", "ok"}, {"Acme/nombre.md", 3}, {"Acme/apres.md", "x"}}}});
    EXPECT_THROW(ensure_work_folders(identified(), log.fn()), std::runtime_error);
    EXPECT_EQ(tree_of(root), (std::set<std::string>{"Acme", "Acme/a", "Acme/ok.md"}));

    // These bytes are not valid UTF-8, so the existing file cannot be compared with the server's
    // text. The call fails and leaves the file as it was instead of overwriting it.
    write_text(root / "Acme" / "latin1.md", "\xE9t\xE9");
    answer_work({{"files", {{"Acme/latin1.md", "été"}}}});
    EXPECT_THROW(ensure_work_folders(identified(), log.fn()), std::runtime_error);
    EXPECT_EQ(read_text(root / "Acme" / "latin1.md"), "\xE9t\xE9");
}

}  // namespace
}  // namespace tavelin::workfolders
