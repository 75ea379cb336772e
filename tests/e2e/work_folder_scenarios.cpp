// The work folders end to end, in both builds: the tree the server lists made
// under the work root by the daily run, and the push of the target day's
// challenge folders, checked by what is on the disk, in the run log and on
// the server.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "common/base64.h"
#include "common/convert.h"
#include "common/text.h"
#include "harness.h"
#include "platform/env.h"
#include "test_support.h"
#include "workfolders/deliverable_push.h"

namespace tavelin::e2e {
namespace {

using testing_support::read_text;
using testing_support::write_text;

constexpr std::uint64_t MiB = 1024 * 1024;

// Every entry below `dir`, "/"-separated and relative to it.
std::set<std::string> tree_of(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.insert(common::path_text(it->path().lexically_relative(dir)));
    return out;
}

// A file of `size` bytes (sparse where the system allows it).
void write_sized(const fs::path& p, std::uint64_t size, char fill) {
    write_text(p, std::string(1, fill));
    fs::resize_file(p, size);
}

class WorkFolders : public ::testing::TestWithParam<build> {
protected:
    build b = GetParam();
    backend* server = nullptr;
    common::civil_day target = common::add_days(zone_today(), -1);

    void SetUp() override {
        program prog = program_of(b);
        ASSERT_TRUE(prog.problem.empty()) << prog.problem;
        server = &shared->server;
        if (!server->running()) {
            std::string problem = server->start(shared->root.path() / "backend" / "data");
            ASSERT_TRUE(problem.empty()) << problem;
        }
        server->post("/_admin/reset", {{"data", true}});
    }

    profile make_profile(const std::string& id) const {
        profile p{shared->root.path() / (id + "-" + build_name(b))};
        p.create(cowork_folder::present);
        p.write_identity("Léa Martin", "lea@example.com");
        return p;
    }
    static fs::path work_root(const profile& p) { return p.home() / "Documents" / "Ostrane"; }

    // One test run; its log.
    std::string run(const profile& p) const {
        run_result r = run_program(b, p, "--run-now");
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return read_text(p.log_path(machine_today()));
    }
    // The files of each push request, in order.
    std::vector<std::vector<std::string>> pushes() const {
        std::vector<std::vector<std::string>> out;
        for (const json& body : server->payloads("push-deliverables")) {
            if (body.value("action", "") != "push") continue;
            std::vector<std::string> files;
            std::uint64_t raw = 0;
            for (const json& f : body["files"]) {
                files.push_back(f["path"]);
                raw += f["b64"].get<std::string>().size() / 4 * 3;
            }
            // Within the budget, unless one file travels alone.
            if (files.size() > 1) {
                EXPECT_LE(raw, workfolders::PUSH_MAX_BATCH + 2) << body["files"].size();
            }
            out.push_back(files);
        }
        return out;
    }
};

TEST_P(WorkFolders, TheServersTreeIsMadeUnderTheRootAndNothingElsewhere) {
    profile p = make_profile("arbre");
    p.write_code_session(target);
    const fs::path root = work_root(p);
    const std::string consignes = "# Challenge 1\n\nLivrer le plan.\n";
    const fs::path same = root / "Acme" / "challenge-1" / "CONSIGNES.md";
    write_text(same, "# Challenge 1\r\n\r\nLivrer le plan.\r\n");
    const auto old = fs::last_write_time(same) - std::chrono::hours(48);
    fs::last_write_time(same, old);
    write_text(root / "Acme" / "challenge-2" / "CONSIGNES.md", "ancien\r\n");
    write_text(root / "Acme" / "occupe", "un fichier là où un dossier est demandé");

    // Entries the file system refuses: a path taken by a file, and under
    // Windows the characters it forbids in names.
    std::vector<std::string> refused = {"Acme/occupe/dessous"};
    if (b == build::windows) refused.insert(refused.end(), {"Acme/quoi?", "Acme/barre|x"});
    const std::vector<std::string> escaping = {"../x", "a\\..\\..\\x", "C:\\x", "\\x", "CON", "x:y", "/x"};
    json folders = {"Acme/challenge-1/Léa", "Acme/challenge-2/Léa", "Beta/challenge-3/Léa"};
    json files = {{"Acme/challenge-1/CONSIGNES.md", consignes},
                  {"Acme/challenge-2/CONSIGNES.md", "# Nouveau\nTexte\n"},
                  {"Beta/challenge-3/CONSIGNES.md", "b\r\n"}};
    for (const auto& r : refused) folders.push_back(r);
    for (const auto& e : escaping) {
        folders.push_back(e);
        files[e] = "hors racine";
        files[e + ".md"] = "hors racine";
    }
    server->post("/_admin/script",
                 {{"function", "get-challenges"}, {"body", {{"ok", true}, {"work", {{"folders", folders}, {"files", files}}}}}});
    const auto profile_before = tree_of(p.root);

    const std::string log = run(p);
    SCOPED_TRACE("journal :\n" + log);
    for (const auto& r : refused) EXPECT_NE(log.find("  [dossiers] " + r + " : "), std::string::npos) << r;
    const std::string summary =
        "  [dossiers] 3 dossier(s) de travail créé(s) dans " + path_as_seen(b, root) + ".";
    EXPECT_NE(log.find(summary), std::string::npos);
    EXPECT_LT(log.find("[poste] enregistrement/heartbeat OK."), log.find(summary));
    EXPECT_LT(log.find(summary), log.find("transcript(s) dans la fenetre"));
    EXPECT_EQ(log.find("[dossiers] ignoré"), std::string::npos);

    std::set<std::string> expected = {"Acme", "Acme/occupe", "Acme/challenge-1", "Acme/challenge-1/CONSIGNES.md",
                                      "Acme/challenge-1/Léa", "Acme/challenge-2", "Acme/challenge-2/CONSIGNES.md",
                                      "Acme/challenge-2/Léa", "Beta", "Beta/challenge-3",
                                      "Beta/challenge-3/CONSIGNES.md", "Beta/challenge-3/Léa"};
    EXPECT_EQ(tree_of(root), expected);
    // Equal but for the line ends: not rewritten; changed: the server's text exactly.
    EXPECT_EQ(fs::last_write_time(same), old);
    EXPECT_EQ(read_text(same), "# Challenge 1\r\n\r\nLivrer le plan.\r\n");
    EXPECT_EQ(read_text(root / "Acme" / "challenge-2" / "CONSIGNES.md"), "# Nouveau\nTexte\n");
    EXPECT_EQ(read_text(root / "Beta" / "challenge-3" / "CONSIGNES.md"), "b\r\n");

    // Nothing new in the profile outside the root but the program's own files.
    for (const auto& entry : tree_of(p.root)) {
        if (profile_before.count(entry)) continue;
        fs::path full = p.root / common::u8path(entry);
        bool own = common::path_text(full).rfind(common::path_text(root), 0) == 0 ||
                   common::path_text(full).rfind(common::path_text(p.install_dir()), 0) == 0 ||
                   entry == "stdout.txt" || entry == "stderr.txt";
        EXPECT_TRUE(own) << "écrit hors de la racine : " << entry;
    }
    // Nor where a drive or a parent would have led.
    fs::path drive_c = common::u8path(platform::get_env("WINEPREFIX").value_or(
                           std::string(TAVELIN_SOURCE_DIR) + "/build/wineprefix")) / "drive_c";
    for (const char* name : {"x", "x.md", "CON", "CON.md"}) {
        EXPECT_FALSE(fs::exists(drive_c / name)) << name;
        EXPECT_FALSE(fs::exists(p.home() / "Documents" / name)) << name;
        EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name;
    }
}

// An instruction file that is a hard link to a file outside the work root:
// the server's text takes the name in the tree, the file outside keeps its
// content.
TEST_P(WorkFolders, AHardLinkedInstructionFileOutsideTheRootKeepsItsContent) {
    profile p = make_profile("lien-physique");
    const fs::path root = work_root(p), outside = p.root / "ailleurs" / "contrat-client.md";
    write_text(outside, "contrat signé, ne pas modifier\r\n");
    fs::create_directories(root / "Acme");
    std::error_code ec;
    fs::create_hard_link(outside, root / "Acme" / "r.md", ec);
    ASSERT_FALSE(ec) << ec.message();
    server->post("/_admin/script", {{"function", "get-challenges"},
                                    {"body", {{"ok", true}, {"work", {{"files", {{"Acme/r.md", "texte du serveur\n"}}}}}}}});
    const std::string log = run(p);
    SCOPED_TRACE("journal :\n" + log);
    EXPECT_EQ(read_text(outside), "contrat signé, ne pas modifier\r\n");
    EXPECT_EQ(read_text(root / "Acme" / "r.md"), "texte du serveur\n");
    EXPECT_EQ(log.find("[dossiers]"), std::string::npos);
    EXPECT_EQ(tree_of(root / "Acme"), std::set<std::string>{"r.md"});
}

TEST_P(WorkFolders, TheDaysWorkIsPushedOnceInBatchesWithoutSecretsOrLinks) {
    profile p = make_profile("depot");
    const fs::path root = work_root(p);
    const fs::path work = root / "ClientA" / "challenge-1" / "Lea", blocked = root / "Blocage" / "challenge-2" / "Lea";
    p.write_code_session_in(target, path_as_seen(b, work));
    p.write_code_session_in(target, path_as_seen(b, blocked / "docs"));

    // Walk order is certain across levels: a folder's files come first.
    write_text(work / "plan.md", std::string(1024, 'p'));
    write_sized(work / "x" / "gros.bin", 6 * MiB, 'g');  // over the budget: alone
    write_text(work / "x" / "y" / "notes.md", "notes\r\n");
    // Kept back and counted: a secret's name, a hidden file, too large.
    write_text(work / ".env", "API_KEY=1");
    write_text(work / "mot-de-passe-SECRET.txt", "x");
    write_sized(work / "tres-gros.bin", workfolders::PUSH_MAX_FILE + 1, 't');
    // Never walked.
    write_text(work / "build" / "out.txt", "x");
    write_text(work / ".cache" / "c.txt", "x");
    write_text(work / "node_modules" / "m" / "index.js", "x");
    // Links out of the tree. Wine shows a link to a folder as a reparse
    // point without a tag, and a link to a file as the file itself, which no
    // Windows program can tell: that one is made for the native build only.
    testing_support::temp_dir outside;
    write_text(outside / ".ssh" / "id_ed25519", "cle privee");
    write_text(outside / "notes.txt", "prive");
    ASSERT_EQ(testing_support::make_symlink(outside.path(), work / "lien", true), "");
    if (b == build::native) {
        ASSERT_EQ(testing_support::make_symlink(outside / "notes.txt", work / "lien.md", false), "");
    }
    // A private key blocks its target at the first batch.
    write_text(blocked / "cle.txt", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----\n");
    write_sized(blocked / "x" / "suite.bin", 5 * MiB, 's');

    std::string log = run(p);
    {
        SCOPED_TRACE("journal 1 :\n" + log);
        const std::string block =
            "  [depot] Blocage/challenge-2/Léa Martin : SECRET DETECTE, rien n'a ete envoye (le manager est alerte).";
        const std::string sent = "  [depot] ClientA/challenge-1/Léa Martin : 3 fichier(s) envoye(s), 3 ignore(s).";
        EXPECT_NE(log.find(block), std::string::npos);
        EXPECT_LT(log.find(block), log.find(sent));
        EXPECT_LT(log.find(sent), log.find("  [envoi] rapport transmis"));
        EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{
                                {"cle.txt"}, {"plan.md"}, {"x/gros.bin"}, {"x/y/notes.md"}}));
        // What the server holds is the files' content.
        std::map<std::string, std::string> held;
        for (const json& f : server->get("/_admin/pushes")) held[f["path"]] = f["sha"];
        EXPECT_EQ(held, (std::map<std::string, std::string>{
                            {"plan.md", workfolders::_blob_sha(read_text(work / "plan.md"))},
                            {"x/gros.bin", workfolders::_blob_sha(read_text(work / "x" / "gros.bin"))},
                            {"x/y/notes.md", workfolders::_blob_sha("notes\r\n")}}));
        // The record keeps each push by name, size and fingerprint, the blocked one too.
        expect_calls_recorded(p, *server);
        std::vector<std::string> recorded;
        for (const json& r : call_records(p))
            if (r["fonction"] == "push-deliverables" && r["contenu"]["action"] == "push")
                recorded.push_back(r["resultat"].get<std::string>() + " " + common::dump_line(r["contenu"]["files"][0]));
        ASSERT_EQ(recorded.size(), 4u);
        EXPECT_EQ(recorded[0], "refuse {\"path\": \"cle.txt\", \"octets\": 77, \"empreinte\": \"" +
                                   workfolders::_blob_sha(read_text(blocked / "cle.txt")) + "\"}");
        EXPECT_TRUE(common::starts_with(recorded[2], "accepte {\"path\": \"x/gros.bin\", \"octets\": 6291456, "))
            << recorded[2];
    }

    // The second run finds everything on the server; a root gone from the
    // disk is asked about and sends nothing either.
    fs::remove_all(root / "Blocage");
    server->post("/_admin/reset", json::object());
    log = run(p);
    {
        SCOPED_TRACE("journal 2 :\n" + log);
        EXPECT_TRUE(pushes().empty());
        EXPECT_NE(log.find("  [depot] ClientA/challenge-1/Léa Martin : rien de nouveau."), std::string::npos);
        EXPECT_NE(log.find("  [depot] Blocage/challenge-2/Léa Martin : rien de nouveau."), std::string::npos);
    }

    // One changed file travels alone.
    write_text(work / "x" / "y" / "notes.md", "notes revues\r\n");
    server->post("/_admin/reset", json::object());
    log = run(p);
    SCOPED_TRACE("journal 3 :\n" + log);
    EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"x/y/notes.md"}}));
    EXPECT_NE(log.find("  [depot] ClientA/challenge-1/Léa Martin : 1 fichier(s) envoye(s), 3 ignore(s)."),
              std::string::npos);
}

TEST_P(WorkFolders, FailuresStayInsideTheirStage) {
    profile p = make_profile("echecs");
    const fs::path work = work_root(p) / "ClientA" / "challenge-1" / "Lea";
    p.write_code_session_in(target, path_as_seen(b, work));
    write_text(work / "plan.md", "plan");
    server->post("/_admin/script", json::array({{{"function", "get-challenges"}, {"body", {{"work", "Acme"}}}},
                                                {{"function", "push-deliverables"}, {"status", 502}}}));
    const std::string log = run(p);
    SCOPED_TRACE("journal :\n" + log);
    EXPECT_NE(log.find("  [dossiers] ignoré (réponse de get-challenges inattendue : « work » n'est pas un objet)."),
              std::string::npos);
    EXPECT_NE(log.find("  [depot] " + path_as_seen(b, work) + " : echec (HTTP 502"), std::string::npos);
    // The day is still sent.
    EXPECT_NE(log.find("  [envoi] réponse : {\"ok\": true, \"db\": true"), std::string::npos);
    EXPECT_NE(log.find("=== FIN ==="), std::string::npos);
    EXPECT_TRUE(pushes().empty());
}

// A server's `target` of 7 MB holding a line break and a right-to-left
// override stays inside its one log line, escaped, at most its first 200
// characters, in the run log and on the standard output.
TEST_P(WorkFolders, AServerTextLeavesOneShortLogLine) {
    profile p = make_profile("ligne-forgee");
    const fs::path work = work_root(p) / "ClientA" / "challenge-1" / "Lea";
    p.write_code_session_in(target, path_as_seen(b, work));
    write_text(work / "plan.md", "plan");
    const std::string forged = "Cible\r\n2026-12-16 06:00:00    [envoi] FORGED \u202e";
    server->post("/_admin/script",
                 {{"function", "push-deliverables"}, {"merge", {{"target", forged + std::string(7'000'000, 'x')}}}});
    run_result r = run_program(b, p, "--run-now");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string log = read_text(p.log_path(machine_today()));
    SCOPED_TRACE("journal :\n" + log);
    for (const std::string* text : {&log, static_cast<const std::string*>(&r.out)}) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            std::string line = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find("FORGED") != std::string::npos) lines.push_back(line);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        ASSERT_EQ(lines.size(), 1u) << text->substr(0, 4000);
        // The 46 characters of the forged start, then x up to 200.
        EXPECT_TRUE(common::ends_with(lines[0], "  [depot] Cible\\r\\n2026-12-16 06:00:00    [envoi] FORGED \\u202e" +
                                                    std::string(154, 'x') + " : 1 fichier(s) envoye(s)."))
            << lines[0];
        EXPECT_LT(text->size(), 100'000u);
    }
    EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"plan.md"}}));
}

INSTANTIATE_TEST_SUITE_P(Builds, WorkFolders, ::testing::Values(build::native, build::windows),
                         [](const ::testing::TestParamInfo<build>& info) { return std::string(build_name(info.param)); });

}  // namespace
}  // namespace tavelin::e2e
