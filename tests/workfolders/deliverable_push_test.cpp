#include "common/convert.h"
#include "workfolders/deliverable_push.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "backend_support.h"
#include "server/report_fixture.h"
#include "test_support.h"

namespace tavelin::workfolders {
namespace {

namespace fs = std::filesystem;
using testing_support::log_lines;
using testing_support::temp_dir;
using testing_support::write_text;

constexpr std::uint64_t MiB = 1024 * 1024;

// A Windows path written with this system's separator.
std::string native(std::string text) {
    for (char& c : text)
        if (c == '\\') c = static_cast<char>(fs::path::preferred_separator);
    return text;
}

// A file of `size` bytes (sparse where the system allows it).
void write_sized(const fs::path& p, std::uint64_t size, char fill = 'x') {
    write_text(p, std::string(1, fill));
    fs::resize_file(p, size);
}

TEST(WindowsPathPieces, AnchorsAreOnePiece) {
    struct row {
        const char* path;
        std::vector<std::string> pieces;
    } rows[] = {
        {"C:\\Users\\lea\\x", {"C:\\", "Users", "lea", "x"}},
        {"C:/Users//lea/./x/", {"C:\\", "Users", "lea", "x"}},
        {"C:rel\\x", {"C:", "rel", "x"}},
        {"\\top\\x", {"\\", "top", "x"}},
        {"/home/lea", {"\\", "home", "lea"}},
        {"\\\\serveur\\partage\\a\\b", {"\\\\serveur\\partage\\", "a", "b"}},
        {"\\\\?\\C:\\a", {"\\\\?\\C:\\", "a"}},
        // "." dropped, ".." resolved: never above an anchor, kept where a
        // relative path cannot resolve it.
        {"rel\\..\\x", {"x"}},
        {"C:\\a\\b\\..\\..\\..\\c\\.", {"C:\\", "c"}},
        {"\\\\srv\\share\\..\\x", {"\\\\srv\\share\\", "x"}},
        {"/home/..", {"\\"}},
        {"..\\..\\x", {"..", "..", "x"}},
        {"a\\..\\..\\x", {"..", "x"}},
        {"", {}},
    };
    for (const row& r : rows) EXPECT_EQ(windows_path_pieces(r.path), r.pieces) << r.path;
}

TEST(PushTargets, ChallengeFolderWithTheClientAboveAndOneLevelBelow) {
    json cwds = {"D:\\Clients\\Acme\\challenge-03\\Alice\\src",
                 "D:/Clients/Acme/challenge-03/Alice",  // the same root written otherwise
                 "C:\\Users\\a\\Documents\\Ostrane\\Acme\\challenge-2",  // nothing below the challenge
                 "challenge-4\\x\\y",                                   // the challenge is the first piece
                 "C:\\A\\challenge-10\\x", "C:\\A\\challenge-0\\x", "C:\\A\\challenge--4\\x",
                 "C:\\A\\challenge-4b\\x",
                 "C:\\B\\challenge-07\\x", "C:\\C\\Challenge_4\\y\\z", "C:\\D\\challenge 5\\w",
                 "C:\\E\\challenge-1\\F\\challenge-2\\G",  // only the first counts
                 "C:\\F\\challenge-0000000000000000000006\\x",
                 "/home/lea/Acme/challenge-1/Lea/src",
                 "C:\\challenge-2\\Lea",  // the drive with its root is the piece above
                 42, nullptr, std::string("C:\\G\\challenge-1\\x\0y", 20)};
    json sessions = {{{"cwds", cwds}}, {{"cwds", {"D:\\Clients\\Acme\\challenge-03\\Alice\\docs"}}}, {{"title", "x"}},
                     {{"cwds", "C:\\H\\challenge-1\\x"}}};
    std::map<std::string, push_target> expected = {
        {native("D:\\Clients\\Acme\\challenge-03\\Alice"), {"Acme", 3}},
        {native("C:\\B\\challenge-07\\x"), {"B", 7}},
        {native("C:\\C\\Challenge_4\\y"), {"C", 4}},
        {native("C:\\D\\challenge 5\\w"), {"D", 5}},
        {native("C:\\E\\challenge-1\\F"), {"E", 1}},
        {native("C:\\F\\challenge-0000000000000000000006\\x"), {"F", 6}},
        {native("\\home\\lea\\Acme\\challenge-1\\Lea"), {"Acme", 1}},
        {native("C:\\challenge-2\\Lea"), {"C:\\", 2}},
    };
    EXPECT_EQ(push_targets(sessions), expected);
    EXPECT_TRUE(push_targets(json()).empty());
    EXPECT_TRUE(push_targets(json::array()).empty());
}

TEST(BlobSha, EqualsTheGitBlobFingerprint) {
    std::string all_bytes, big;
    for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
    for (std::size_t i = 0; i < 1048577; ++i) big.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
    struct row {
        std::string bytes;
        const char* sha;
    } rows[] = {
        {"", "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"},
        {all_bytes, "c86626638e0bc8cf47ca49bb1525b40e9737ee64"},
        {"ligne 1\r\nligne 2\r\n", "36340c1f4b2b10db570d87c86eae2ad3284c515e"},
        {"Événement à préparer\n", "1d1c6d45acebaded8fe63ff4817dcb40f09babbe"},
        {big, "2850aafbf7c43f3d315688b020d1544ea1096473"},
    };
    for (const row& r : rows) EXPECT_EQ(_blob_sha(r.bytes), r.sha) << r.bytes.size() << " octets";
}

std::set<std::string> rels(const std::vector<push_candidate>& candidates) {
    std::set<std::string> out;
    for (const auto& c : candidates) out.insert(c.rel);
    return out;
}

TEST(PushCollect, FiltersByNameFolderAndSize) {
    temp_dir root;
    for (const char* name : {"README.md", "photo.PNG", ".env", "Notes-Secret.txt", "id_rsa.pub", "APP.EXE",
                             "server.log", "Build/x.txt", ".git/config", "node_modules/a.js", "sub/deep.txt",
                             "sub/.cache/x.txt", "sub/Site-Packages/m.py", "secret-dir/ok.txt", "MOT_DE_PASSWORD.doc"})
        write_text(root / name, "contenu");
    write_sized(root / "limite.bin", PUSH_MAX_FILE);
    write_sized(root / "sub" / "trop.bin", PUSH_MAX_FILE + 1);

    push_collection got = _push_collect(root.path());
    EXPECT_EQ(rels(got.candidates),
              (std::set<std::string>{"README.md", "photo.PNG", "sub/deep.txt", "secret-dir/ok.txt", "limite.bin"}));
    std::set<std::string> ignored(got.ignored.begin(), got.ignored.end());
    EXPECT_EQ(ignored, (std::set<std::string>{".env", "Notes-Secret.txt", "id_rsa.pub", "APP.EXE", "server.log",
                                              "MOT_DE_PASSWORD.doc", "sub/trop.bin (trop lourd)"}));
    EXPECT_EQ(got.ignored.size(), ignored.size());
    for (const auto& c : got.candidates) {
        EXPECT_EQ(c.path, root.path() / common::u8path(c.rel)) << c.rel;
        EXPECT_EQ(c.size, c.rel == "limite.bin" ? PUSH_MAX_FILE : 7u) << c.rel;
    }
    // A folder's files come before what lies in its subfolders.
    auto deep = std::find_if(got.candidates.begin(), got.candidates.end(),
                             [](const push_candidate& c) { return c.rel == "sub/deep.txt"; });
    for (auto it = deep + 1; it != got.candidates.end(); ++it) EXPECT_NE(it->rel.find('/'), std::string::npos) << it->rel;
}

// A working directory that climbs out of its challenge folder names no root
// below it: "Acme\challenge-1\.." is the client folder.
TEST(PushTargets, DotsAreResolvedBeforeTheRootIsNamed) {
    json cwds = {"C:\\W\\Acme\\challenge-1\\..",
                 "C:\\W\\Acme\\challenge-1\\Lea\\..",
                 "C:\\W\\Acme\\challenge-1\\..\\challenge-2\\Bob\\src",
                 "C:\\W\\Acme\\challenge-3\\Lea\\..\\..\\..\\Beta\\challenge-4\\Lea\\x",
                 "C:\\W\\Gamma\\challenge-5\\.\\Lea",
                 "/home/lea/Acme/challenge-6/../../Delta/challenge-7/Lea/.."};
    std::map<std::string, push_target> expected = {
        {native("C:\\W\\Acme\\challenge-2\\Bob"), {"Acme", 2}},
        {native("C:\\W\\Beta\\challenge-4\\Lea"), {"Beta", 4}},
        {native("C:\\W\\Gamma\\challenge-5\\Lea"), {"Gamma", 5}},
    };
    EXPECT_EQ(push_targets(json::array({{{"cwds", cwds}}})), expected);
}

TEST(PushCollect, AtMostThreeHundredCandidatesChangedOrNot) {
    temp_dir root;
    for (int i = 0; i < 400; ++i) write_text(root / std::string("f").append(std::to_string(i)).append(".txt"), "x");
    write_text(root / "sous" / "apres.txt", "x");
    push_collection got = _push_collect(root.path());
    EXPECT_EQ(got.candidates.size(), PUSH_MAX_FILES);
    EXPECT_EQ(rels(got.candidates).count("sous/apres.txt"), 0u);
    EXPECT_TRUE(_push_collect(root / "absent").candidates.empty());
}

TEST(PushCollect, LinksAreNeverFollowed) {
    temp_dir root, elsewhere;
    write_text(elsewhere / ".ssh" / "config", "Host *");
    write_text(elsewhere / "notes.txt", "privé");
    write_text(root / "vrai.txt", "x");
    std::string why = testing_support::make_symlink(elsewhere.path(), root / "lien-dossier", true);
    if (!why.empty()) GTEST_SKIP() << "liens symboliques indisponibles ici : " << why;
    ASSERT_EQ(testing_support::make_symlink(elsewhere / "notes.txt", root / "lien.txt", false), "");
    push_collection got = _push_collect(root.path());
    EXPECT_EQ(rels(got.candidates), std::set<std::string>{"vrai.txt"});
    EXPECT_TRUE(got.ignored.empty());
    EXPECT_EQ(std::set<std::string>(got.links.begin(), got.links.end()),
              (std::set<std::string>{"lien-dossier", "lien.txt"}));
}

// The push against the local backend, which stores files by fingerprint.
class PushTest : public testing_support::BackendTest {
protected:
    temp_dir dir;
    log_lines log;

    void SetUp() override {
        BackendTest::SetUp();
        if (HasFatalFailure()) return;
        admin_post("/_admin/reset", {{"data", true}});
    }

    config::settings identified() const {
        config::settings c = cfg();
        c.collaborator = "Léa Martin";
        return c;
    }
    // The root of a client's challenge folder.
    fs::path root(const std::string& client, int n = 1) const {
        return dir.path() / client / ("challenge-" + std::to_string(n)) / "Lea";
    }
    // A day whose tasks worked in the given roots (one level further down).
    static json day(const std::vector<fs::path>& roots) {
        json tasks = json::array();
        for (const auto& r : roots) {
            json t = testing_support::report_task("Travail", 30);
            t["cwds"] = json::array({common::path_text(r / "src")});
            tasks.push_back(t);
        }
        return testing_support::day_report("2026-03-02", 30, tasks);
    }
    // The files of each push request, in order.
    std::vector<std::vector<std::string>> pushes() const {
        std::vector<std::vector<std::string>> out;
        for (const json& r : received("push-deliverables")) {
            json body = common::parse_json(r["body"].get<std::string>(), false).value_or(json());
            if (body["action"] != "push") continue;
            std::vector<std::string> files;
            for (const json& f : body["files"]) files.push_back(f["path"]);
            out.push_back(files);
        }
        return out;
    }
    std::size_t manifests() const {
        std::size_t n = 0;
        for (const json& r : received("push-deliverables"))
            n += common::parse_json(r["body"].get<std::string>(), false).value_or(json())["action"] == "manifest";
        return n;
    }
};

TEST_F(PushTest, NothingWithoutNameOrTarget) {
    write_text(root("Acme") / "a.txt", "x");
    config::settings c = identified();
    c.collaborator = "";
    push_work_folders(c, day({root("Acme")}), log.fn());
    push_work_folders(identified(), day({}), log.fn());
    json no_challenge = day({dir.path() / "ailleurs" / "x"});
    push_work_folders(identified(), no_challenge, log.fn());
    EXPECT_TRUE(received("push-deliverables").empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(PushTest, BatchesWithinTheBudgetThenOnlyWhatChanged) {
    const fs::path r = root("Acme");
    // Walk order is certain across levels: a folder's files come first.
    write_sized(r / "trois.bin", 3 * MiB, 'a');
    write_sized(r / "x" / "deux.bin", 2 * MiB, 'b');
    write_sized(r / "x" / "y" / "un.bin", 1 * MiB, 'c');
    write_text(r / ".env", "SECRET=1");
    write_text(r / "node_modules" / "m.js", "x");
    const json data = day({r});

    push_work_folders(identified(), data, log.fn());
    EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"trois.bin", "x/deux.bin"}, {"x/y/un.bin"}}));
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"  [depot] Acme/challenge-1/Léa Martin : 3 fichier(s) envoye(s), 1 ignore(s)."});
    // The payloads: the manifest's keys, then the push's, in order.
    json first = common::parse_json(received("push-deliverables")[0]["body"].get<std::string>(), false).value();
    EXPECT_EQ(common::dump_line(first),
              R"({"collaborator": "L\u00e9a Martin", "client_hint": "Acme", "challenge": 1, "action": "manifest"})");
    json stored = admin_get("/_admin/pushes");
    ASSERT_EQ(stored.size(), 3u);

    admin_post("/_admin/reset", json::object());
    log.lines.clear();
    push_work_folders(identified(), data, log.fn());
    EXPECT_TRUE(pushes().empty());
    EXPECT_EQ(manifests(), 1u);
    EXPECT_EQ(log.lines, std::vector<std::string>{"  [depot] Acme/challenge-1/Léa Martin : rien de nouveau."});

    admin_post("/_admin/reset", json::object());
    log.lines.clear();
    write_sized(r / "x" / "deux.bin", 2 * MiB, 'z');
    push_work_folders(identified(), data, log.fn());
    EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"x/deux.bin"}}));
}

TEST_F(PushTest, AFileOverTheBudgetTravelsAlone) {
    const fs::path r = root("Acme");
    write_text(r / "avant.txt", "avant");
    write_sized(r / "x" / "gros.bin", 12 * MiB);
    write_text(r / "x" / "y" / "apres.txt", "apres");
    push_work_folders(identified(), day({r}), log.fn());
    EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"avant.txt"}, {"x/gros.bin"}, {"x/y/apres.txt"}}));
    // What arrived is the file itself.
    json files = admin_get("/_admin/pushes");
    ASSERT_EQ(files.size(), 3u);
}

TEST_F(PushTest, ABlockStopsItsTargetAndTheNextGoesOn) {
    const fs::path blocked = root("Acme"), next = root("Beta", 2);
    write_sized(blocked / "cle.txt", 3 * MiB, ' ');
    {
        // A private key at the start of a large file.
        std::string key = "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n";
        std::FILE* f = std::fopen(common::path_text(blocked / "cle.txt").c_str(), "r+b");
        ASSERT_TRUE(f);
        std::fwrite(key.data(), 1, key.size(), f);
        std::fclose(f);
    }
    write_sized(blocked / "x" / "suite.bin", 3 * MiB);
    write_text(next / "notes.md", "notes");
    push_work_folders(identified(), day({next, blocked}), log.fn());
    // Ascending roots: Acme first; its second batch never leaves.
    EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"cle.txt"}, {"notes.md"}}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "  [depot] Acme/challenge-1/Léa Martin : SECRET DETECTE, rien n'a ete envoye (le manager "
                             "est alerte).",
                             "  [depot] Beta/challenge-2/Léa Martin : 1 fichier(s) envoye(s)."}));
}

TEST_F(PushTest, RefusedManifestsAndMissingRoots) {
    write_text(root("Acme") / "a.txt", "x");
    script(json::array({{{"function", "push-deliverables"}, {"body", {{"ok", false}}}},
                        {{"function", "push-deliverables"}, {"body", {{"ok", false}, {"error", "challenge clos"}}}}}));
    push_work_folders(identified(), day({root("Acme"), root("Beta", 2), root("Gamma", 3)}), log.fn());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"  [depot] Acme/challenge-1 : refuse",
                                                   "  [depot] Beta/challenge-2 : challenge clos",
                                                   "  [depot] Gamma/challenge-3/Léa Martin : rien de nouveau."}));
    EXPECT_TRUE(pushes().empty());
    EXPECT_EQ(manifests(), 3u);
}

// The client folder reached through "challenge-1\..": no root, nothing
// asked or sent, neither the other challenge's files nor the client's.
TEST_F(PushTest, AWorkingDirectoryClimbingOutOfItsChallengeSendsNothing) {
    write_text(dir / "Acme" / "challenge-1" / "Lea" / "plan.md", "plan");
    write_text(dir / "Acme" / "challenge-2" / "Bob" / "bob-private.md", "privé");
    write_text(dir / "Acme" / "contrat-client.md", "contrat");
    json task = testing_support::report_task("Travail", 30);
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    task["cwds"] = json::array({common::path_text(dir / "Acme" / "challenge-1") + sep + "..",
                                common::path_text(dir / "Acme" / "challenge-1" / "Lea") + sep + ".." + sep + ".."});
    push_work_folders(identified(), testing_support::day_report("2026-03-02", 30, json::array({task})), log.fn());
    EXPECT_TRUE(received("push-deliverables").empty());
    EXPECT_TRUE(log.lines.empty());
}

// A root, or a challenge folder, that is a link may lead anywhere: skipped
// with a line, before anything is asked. Links met inside a root are named.
TEST_F(PushTest, LinksAreRefusedWithALine) {
    temp_dir elsewhere;
    write_text(elsewhere / "Documents" / "prive.txt", "privé");
    fs::create_directories(dir / "Acme" / "challenge-1");
    std::string why = testing_support::make_symlink(elsewhere.path(), dir / "Acme" / "challenge-1" / "Lea", true);
    if (!why.empty()) GTEST_SKIP() << "liens symboliques indisponibles ici : " << why;
    fs::create_directories(dir / "Beta");
    ASSERT_EQ(testing_support::make_symlink(elsewhere.path(), dir / "Beta" / "challenge-2", true), "");
    write_text(root("Gamma", 3) / "vrai.md", "vrai");
    ASSERT_EQ(testing_support::make_symlink(elsewhere / "Documents" / "prive.txt", root("Gamma", 3) / "lien.md", false),
              "");

    push_work_folders(identified(), day({root("Acme"), dir / "Beta" / "challenge-2" / "Documents", root("Gamma", 3)}),
                      log.fn());
    EXPECT_EQ(manifests(), 1u);
    EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"vrai.md"}}));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "  [depot] " + common::path_text(root("Acme")) +
                      " : dossier hors du challenge (lien non suivi), rien n'est envoye.",
                  "  [depot] " + common::path_text(dir / "Beta" / "challenge-2" / "Documents") +
                      " : dossier hors du challenge (lien non suivi), rien n'est envoye.",
                  "  [depot] Gamma/challenge-3/Léa Martin : lien.md refuse (lien non suivi).",
                  "  [depot] Gamma/challenge-3/Léa Martin : 1 fichier(s) envoye(s)."}));
}

TEST_F(PushTest, UnusableAnswersFailTheirTargetOnly) {
    for (const char* client : {"A1", "A2", "A3", "A4", "A5"}) write_text(root(client) / "f.txt", client);
    script(json::array({
        {{"function", "push-deliverables"}, {"body", json::array({1})}},                        // A1 manifest
        {{"function", "push-deliverables"}, {"body", {{"ok", true}, {"existing", "x"}}}},       // A2 manifest
        {{"function", "push-deliverables"}, {"status", 500}, {"times", 1}},                       // A3 manifest
        {{"function", "push-deliverables"}, {"body", {{"ok", true}, {"target", "T4"}}}},        // A4 manifest
        {{"function", "push-deliverables"}, {"body", {{"ok", true}, {"pushed", "f.txt"}}}},     // A4 push
    }));
    push_work_folders(identified(),
                      day({root("A1"), root("A2"), root("A3"), root("A4"), root("A5")}), log.fn());
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[0], "  [depot] " + common::path_text(root("A1")) +
                                " : echec (réponse du serveur inattendue : objet JSON attendu).");
    EXPECT_EQ(log.lines[1], "  [depot] " + common::path_text(root("A2")) +
                                " : echec (réponse du serveur inattendue : « existing » n'est pas un objet).");
    EXPECT_TRUE(log.lines[2].rfind("  [depot] " + common::path_text(root("A3")) + " : echec (HTTP 500", 0) == 0)
        << log.lines[2];
    EXPECT_EQ(log.lines[3], "  [depot] " + common::path_text(root("A4")) +
                                " : echec (réponse du serveur inattendue : « pushed » n'est pas une liste).");
    EXPECT_EQ(log.lines[4], "  [depot] A5/challenge-1/Léa Martin : 1 fichier(s) envoye(s).");
}

// The server's `target` and `error` stay inside their log line, which shows
// at most their first 200 characters; a flag that says "false" or "0" in a
// text is false.
TEST_F(PushTest, ServerTextsNeverForgeLogLinesAndTextFlagsCanBeFalse) {
    for (const char* client : {"A1", "A2", "A3"}) write_text(root(client) / "f.txt", client);
    const std::string forged = "T\r\n2026-12-16 06:00:00    [envoi] FORGED \u202e" + std::string(100'000, 'x');
    script(json::array({
        {{"function", "push-deliverables"}, {"body", {{"ok", "0"}, {"error", forged}}}},           // A1 manifest
        {{"function", "push-deliverables"}, {"body", {{"ok", true}, {"target", forged}}}},         // A2 manifest
        {{"function", "push-deliverables"}, {"body", {{"pushed", json::array({"f.txt"})}, {"bloque", "false"}}}},
        {{"function", "push-deliverables"}, {"body", {{"ok", "false"}}}},                          // A3 manifest
    }));
    push_work_folders(identified(), day({root("A1"), root("A2"), root("A3")}), log.fn());
    const std::string escaped = "T\\r\\n2026-12-16 06:00:00    [envoi] FORGED \\u202e" + std::string(158, 'x');
    EXPECT_EQ(log.lines, (std::vector<std::string>{"  [depot] A1/challenge-1 : " + escaped,
                                                   "  [depot] " + escaped + " : 1 fichier(s) envoye(s).",
                                                   "  [depot] A3/challenge-1 : refuse"}));
    EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"f.txt"}}));
}

}  // namespace
}  // namespace tavelin::workfolders
