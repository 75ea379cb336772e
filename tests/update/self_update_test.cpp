/*
 * Drives an update from manifest to started installer against a local backend. A test builds a ZIP
 * in memory, publishes it, names its address and SHA-256 digest in a manifest, and calls
 * self_update directly or through auto_update_if_available. The installer in these packages is a
 * helper program that writes its arguments, environment and folder to a record file, which the
 * test waits for at the path named in the log. A successful start leaves the update lock held by
 * this process, so it must be given back with _maj_verrou_rendu before another attempt can
 * succeed.
 */
#include "common/convert.h"
#include "platform/files.h"
#include "update/self_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backend_support.h"
#include "common/zip.h"
#include "platform/digest.h"
#include "platform/local_time.h"
#include "platform/mutex.h"
#include "test_support.h"
#include "update/manifest.h"
#include "update/update_records.h"
#include "zip_writer.h"

namespace tavelin::update {
namespace {

namespace fs = std::filesystem;
using testing_support::env_override;
using testing_support::make_zip;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;
using testing_support::zip_item;

// These texts are compared character for character with the program's log, including the two
// leading spaces and the accents that some words have and others lack.
const char* const NO_VALID = "  [maj] aucune source de telechargement valide -> mise a jour annulee.";
const char* const STARTED = "  [maj] installation silencieuse lancée : ";
const char* const BUSY = "  [maj] une mise a jour est deja en cours ailleurs -> ignoree.";
// The helper program writes this file in its own folder, so the place of a record tells which copy
// ran.
const char* const RECORD_NAME = "TavelinSetup.record.json";

// Digest of bytes in memory, computed without _sha256_fichier so that it can serve as the
// reference for that function.
std::string sha256_of(const std::string& bytes) {
    platform::digest d(platform::digest_kind::sha256);
    d.update(bytes.data(), bytes.size());
    return d.hex();
}

// The stand-in installer built beside the tests.
const std::string& recorder() {
    // Read from disk once and kept until the process ends, so the returned reference stays valid.
    // A missing file gives an empty string, which SetUp turns into a failure.
    static const std::string bytes =
        platform::read_file(platform::executable_path().parent_path() / TAVELIN_SETUP_RECORDER).value_or("");
    return bytes;
}

// The record the program reads from a manifest.
version_manifest typed(const json& manifest) { return read_manifest(manifest).value(); }

// The mode is that of a regular file with execute rights. The name may hold a path, which the
// unpacking tests use to place the installer elsewhere.
zip_item installer_at(const std::string& name) { return {.name = name, .data = recorder(), .unix_mode = 0100755}; }

// Lines equal to the expected ones; an expected line ending in '*' is a prefix.
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    // A wrong count is reported without stopping, and std::min keeps the loop inside both lists,
    // so the lines they share are still compared.
    EXPECT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        const std::string& e = expected[i];
        // Needed for lines whose end changes from run to run, such as the installer's path after
        // STARTED.
        if (!e.empty() && e.back() == '*')
            EXPECT_TRUE(common::starts_with(got[i], e.substr(0, e.size() - 1))) << got[i] << "\n  attendu : " << e;
        else
            EXPECT_EQ(got[i], e);
    }
}

// A throw-away TEMP and install directory, the backend for manifests and
// packages, and a log.
class SelfUpdate : public testing_support::BackendTest {
protected:
    // Declaration order matters: the two overrides below build their values from `dir`, so it must
    // come first. Members are destroyed in reverse, so the overrides end before the folder object
    // does.
    temp_dir dir;
    env_override temp{"TEMP", common::path_text(dir / "Temp")};
    env_override local{"LOCALAPPDATA", common::path_text(dir / "Local")};
    // Kept unset, so that a TV_NO_UI found in a helper's record was put there by the update and
    // not inherited from whoever runs the tests.
    env_override no_ui{"TV_NO_UI", std::nullopt};
    std::vector<std::string> lines;
    // Lines pile up in order over all calls of a test; a test that makes several attempts clears
    // them between two checks.
    common::log_fn log = [this](const std::string& line) { lines.push_back(line); };

    // Only Temp is created. The working folder below it is left to the program, so a first attempt
    // starts without one.
    void SetUp() override {
        BackendTest::SetUp();
        ASSERT_FALSE(recorder().empty()) << TAVELIN_SETUP_RECORDER << " introuvable à côté des tests";
        fs::create_directories(dir / "Temp");
    }
    // GoogleTest also runs this when an ASSERT has ended the test early, which is how a lock left
    // by a half-finished test is still given back before the next one.
    void TearDown() override {
        _maj_verrou_rendu();
        // The next tests find /version.json answering the build's own version.
        admin_post("/_admin/reset", {{"data", true}});
    }

    // Publishes a package; its URL.
    std::string publish(const std::string& name, const std::string& bytes) const {
        // A refused upload is reported here, but the address is returned all the same, so the test
        // goes on and its download then fails too.
        auto r = platform::http_post(backend.http + "/_admin/package?name=" + name, {{"apikey", backend.key}}, bytes, {30, 120});
        EXPECT_EQ(r.status, 200) << r.body;
        return backend.http + "/updates/" + name;
    }

    // Must match the folder the program derives from TEMP. Each attempt gets its own folder below
    // it, holding update.zip and the unpacked "paquet".
    fs::path work() const { return dir / "Temp" / "TavelinUpdate"; }

    // The installer that the log names as started.
    std::optional<fs::path> started() const {
        // Takes the first matching line, so `lines` must be cleared before a second start or the
        // older path is returned again.
        for (const auto& l : lines)
            if (common::starts_with(l, STARTED)) return common::u8path(l.substr(std::string(STARTED).size()));
        return std::nullopt;
    }

    // What the stand-in installer recorded, once it has written it.
    static std::optional<json> record_of(const fs::path& installer, int wait_ms = 20000) {
        // The installer runs detached and self_update does not wait for it, so the record may
        // appear well after the call has returned.
        fs::path file = installer.parent_path() / RECORD_NAME;
        // The file is tried before the time is checked: a wait of 0 still reads once, and the
        // default reads up to 401 times over 20 seconds. A file that gives no JSON yet is simply
        // tried again.
        for (int waited = 0;; waited += 50) {
            if (auto r = platform::read_json_file(file, false)) return r;
            if (waited >= wait_ms) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Every record written anywhere under the working folder.
    std::vector<fs::path> records() const {
        std::vector<fs::path> out;
        // With an error code, a working folder that does not exist gives an empty list where the
        // plain overload would throw. Tests that expect no start rely on this.
        std::error_code ec;
        for (fs::recursive_directory_iterator it(work(), ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename() == RECORD_NAME) out.push_back(it->path());
        return out;
    }

    void expect_lock_free() {
        // The probe takes the lock itself and gives it back when the temporary object dies at the
        // end of the statement, so checking does not disturb the next attempt.
        EXPECT_EQ(platform::named_lock(UPDATE_MUTEX_NAME).state(), platform::lock_state::acquired);
    }
};

TEST(Sha256Fichier, ReadsTheFileInBlocks) {
    temp_dir dir;
    write_text(dir / "abc", "abc");
    EXPECT_EQ(_sha256_fichier(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    write_text(dir / "vide", "");
    EXPECT_EQ(_sha256_fichier(dir / "vide"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Across block boundaries: the same digest as the whole text at once.
    std::string big(3 * SHA256_BLOCK_SIZE + 17, '\0');
    // The pattern repeats every 253 bytes, so a block skipped, repeated or read out of order
    // changes the digest unless the block size is a multiple of 253. The 17 extra bytes force a
    // short last block after three full ones.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 253);
    write_text(dir / "gros", big);
    EXPECT_EQ(_sha256_fichier(dir / "gros"), sha256_of(big));
    // A file that cannot be read must raise an error: a digest returned for it would be that of
    // some other content.
    EXPECT_THROW(_sha256_fichier(dir / "absent"), update_error);
}

struct source_case {
    const char* id;
    json manifest;  // "BON": the good package, "AUTRE": another one, "MORT": nobody listens, "ABSENT": 404;
                    // "SHA": its digest, "SHA_BRUT": in upper case with spaces around
    bool result;
    // The whole log of the attempt in order, where a final '*' marks a prefix.
    std::vector<std::string> lines;
    // Requests that reached the backend. An address where nobody listens is not counted, while one
    // answered with 404 is.
    std::size_t downloads;
};

TEST_F(SelfUpdate, SourcesAreTriedInOrderAndOnlyTheDigestDecides) {
    std::string package = make_zip({installer_at("TavelinSetup.exe")});
    std::string good = publish("bon.zip", package);
    // This package is a valid archive with a working installer too; its digest is the one thing
    // that rules it out.
    std::string other = publish("autre.zip", make_zip({installer_at("TavelinSetup.exe"), {.name = "x", .data = "x"}}));
    std::string sha = sha256_of(package);
    // toupper leaves the tab and the spaces as they are, so this is the same digest in upper case
    // between blanks, which must be accepted once it has been trimmed and lower-cased.
    std::string raw_sha = " \t" + sha + "  ";
    for (char& c : raw_sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string dead = "http://127.0.0.1:1/updates/bon.zip", absent = backend.http + "/updates/absent.zip";

    const std::string failed_download = "  [maj] telechargement depuis « download » impossible (";
    const std::string via_mirror = "  [maj] source principale indisponible, telechargement via « mirror ».";
    // A mirror equal to the main address is asked once. Without a digest no download is made, even
    // from a good source. Without any source the attempt ends with no line at all. The rows with a
    // token in the address check that the log shows the host, or a fixed word when the address
    // cannot be read, but not the query.
    const source_case cases[] = {
        {"principale", {{"download", "BON"}, {"sha256", "SHA"}}, true, {std::string(STARTED) + "*"}, 1},
        {"empreinte_brute", {{"download", " BON "}, {"sha256", "SHA_BRUT"}}, true, {std::string(STARTED) + "*"}, 1},
        {"miroir_egal_a_la_principale", {{"download", "ABSENT"}, {"mirror", "ABSENT"}, {"sha256", "SHA"}}, false,
         {failed_download + "HTTP 404 Not Found).", NO_VALID}, 1},
        {"principale_morte_miroir_bon", {{"download", "MORT"}, {"mirror", "BON"}, {"sha256", "SHA"}}, true,
         {failed_download + "*", via_mirror, std::string(STARTED) + "*"}, 1},
        {"miroir_seul", {{"mirror", "BON"}, {"sha256", "SHA"}}, true, {via_mirror, std::string(STARTED) + "*"}, 1},
        {"principale_fausse_miroir_bon", {{"download", "AUTRE"}, {"mirror", "BON"}, {"sha256", "SHA"}}, true,
         {"  [maj] empreinte SHA-256 invalide depuis « download » -> source ignoree.", via_mirror,
          std::string(STARTED) + "*"},
         2},
        {"empreinte_differente", {{"download", "AUTRE"}, {"sha256", "SHA"}}, false,
         {"  [maj] empreinte SHA-256 invalide depuis « download » -> source ignoree.", NO_VALID}, 1},
        {"sans_sha256", {{"download", "BON"}}, false, {NO_VALID}, 0},
        {"sha256_vide", {{"download", "BON"}, {"sha256", " "}}, false, {NO_VALID}, 0},
        {"adresses_jamais_dans_le_journal",
         {{"download", "http://paquets.example.com/p.zip?jeton=secret"}, {"mirror", "pas une adresse?jeton=secret"},
          {"sha256", "SHA"}},
         false,
         {failed_download + "connexion non chiffrée refusée vers paquets.example.com : seules les adresses https:// "
                            "sont acceptées).",
          "  [maj] telechargement depuis « mirror » impossible (adresse invalide : « (adresse) »).", NO_VALID},
         0},
        {"aucune_source", {{"sha256", "SHA"}}, false, {}, 0},
        {"sources_qui_ne_sont_pas_des_textes", {{"download", 12}, {"mirror", nullptr}, {"sha256", "SHA"}}, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Forgets the requests noted so far, so the count below belongs to this case alone. The
        // packages published before the loop stay available.
        admin_post("/_admin/reset", json::object());
        // Otherwise records() would find what an earlier case's installer wrote.
        fs::remove_all(work());
        lines.clear();
        json manifest = {{"version", "9.0.0"}};
        for (const auto& [k, v] : c.manifest.items()) {
            // The marker is trimmed to be recognised, so " BON " is found too, and the next line
            // puts the blanks back around the real address. A value that is not a text gives no
            // marker and is copied unchanged by the last branch.
            std::string text = v.is_string() ? std::string(common::trim(v.get<std::string>())) : "";
            if (text == "BON") manifest[k] = v.get<std::string>() == "BON" ? good : " " + good + " ";
            else if (text == "AUTRE") manifest[k] = other;
            else if (text == "MORT") manifest[k] = dead;
            else if (text == "ABSENT") manifest[k] = absent;
            else if (text == "SHA") manifest[k] = sha;
            else if (text == "SHA_BRUT") manifest[k] = raw_sha;
            else manifest[k] = v;
        }
        EXPECT_EQ(self_update(typed(manifest), log, false), c.result);
        expect_lines(lines, c.lines);
        EXPECT_EQ(received("updates").size(), c.downloads);
        if (c.result) {
            auto installer = started();
            ASSERT_TRUE(installer);
            auto record = record_of(*installer);
            ASSERT_TRUE(record);
            EXPECT_EQ((*record)["args"], json::array({"--install-silent"}));
            // The lock stays held after a hand-off, until the process ends.
            EXPECT_EQ(platform::named_lock(UPDATE_MUTEX_NAME).state(), platform::lock_state::held_elsewhere);
            // Without this the next case would find the lock taken, log BUSY and return false.
            _maj_verrou_rendu();
        } else {
            // Nothing that failed its digest was unpacked.
            EXPECT_TRUE(records().empty());
            std::error_code ec;
            // An attempt folder may remain after a failure. What must not be there is "paquet", as
            // its presence would mean that unpacking began before a digest matched.
            for (fs::directory_iterator it(work(), ec), end; !ec && it != end; it.increment(ec))
                EXPECT_FALSE(fs::exists(it->path() / "paquet")) << it->path();
            expect_lock_free();
        }
    }
}

TEST_F(SelfUpdate, TheInstallerStartsDetachedWithTheSilentOptionAndItsEnvironment) {
    std::string package = make_zip({installer_at("TavelinSetup.exe"), {.name = "assets/logo.png", .data = "png"}});
    json manifest = {{"version", "9.0.0"}, {"download", publish("p.zip", package)}, {"sha256", sha256_of(package)}};
    // Letters outside ASCII show that the environment reaches the installer without passing
    // through a narrower character set.
    env_override marker{"TV_TEST_MARQUE", "é à"};

    ASSERT_TRUE(self_update(typed(manifest), log, false));
    auto installer = started();
    ASSERT_TRUE(installer);
    EXPECT_EQ(installer->filename(), "TavelinSetup.exe");
    EXPECT_EQ(installer->parent_path().filename(), "paquet");
    // Three levels up from the installer: "paquet", then the attempt's own folder, then the
    // working folder.
    EXPECT_EQ(installer->parent_path().parent_path().parent_path(), work());
    EXPECT_EQ(read_text(installer->parent_path() / "assets" / "logo.png"), "png");
    auto record = record_of(*installer);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["args"], json::array({"--install-silent"}));
    EXPECT_EQ((*record)["env"]["TV_NO_UI"], "1");
    EXPECT_EQ((*record)["env"]["TV_TEST_MARQUE"], "é à");
    // The installer inherits the current folder of this process and is not moved to the unpacked
    // one. Normalising both sides hides mere differences in spelling.
    EXPECT_EQ(common::u8path((*record)["cwd"].get<std::string>()).lexically_normal(), fs::current_path().lexically_normal());
    _maj_verrou_rendu();

    // From the tray (ui): the environment as it is, without TV_NO_UI.
    lines.clear();
    // The same manifest works again once the lock is back: self_update called directly does not
    // apply the anti-loop rule.
    ASSERT_TRUE(self_update(typed(manifest), log, true));
    auto second = started();
    ASSERT_TRUE(second);
    auto tray_record = record_of(*second);
    ASSERT_TRUE(tray_record);
    EXPECT_FALSE((*tray_record)["env"].contains("TV_NO_UI"));
    EXPECT_EQ((*tray_record)["env"]["TV_TEST_MARQUE"], "é à");
}

struct package_case {
    const char* id;
    std::vector<zip_item> items;
    std::string installer;  // relative to the unpacked package; "" when none starts
    // Null means that nothing may be thrown. With an empty `installer` it describes a package that
    // is accepted but has nothing to start, which returns false quietly.
    const char* error = nullptr;  // part of the raised failure's text
    std::vector<std::string> files = {};  // also written below the unpacked package
};

TEST_F(SelfUpdate, ThePackageIsUnpackedSafelyAndOnlyItsOwnInstallerRuns) {
    // Names are cleaned by dropping drive letters, leading slashes and ".." parts, which are not
    // resolved: "a\..\..\z" ends up as a/z, and "../TavelinSetup.exe" lands in "paquet" and runs.
    // The installer's name must match in case as well. A network path, a link, a wrong CRC or an
    // entry declaring 300 MiB refuses the whole package, even though a good installer follows in
    // three of those four.
    const package_case cases[] = {
        {"sous_dossier", {{.name = "app/assets/logo.png", .data = "png"}, installer_at("app/TavelinSetup.exe")},
         "app/TavelinSetup.exe", nullptr, {"app/assets/logo.png"}},
        {"sans_installateur", {{.name = "Tavelin.exe", .data = recorder()}}, ""},
        {"casse_differente", {installer_at("tavelinsetup.exe")}, ""},
        {"entree_update_zip", {{.name = "update.zip", .data = "pas le paquet"}, installer_at("TavelinSetup.exe")},
         "TavelinSetup.exe", nullptr, {"update.zip"}},
        {"remontee", {installer_at("../TavelinSetup.exe")}, "TavelinSetup.exe"},
        {"chemins_absolus",
         {{.name = "/x", .data = "1"}, {.name = "C:\\y", .data = "2"}, {.name = "a\\..\\..\\z", .data = "3"},
          installer_at("TavelinSetup.exe")},
         "TavelinSetup.exe", nullptr, {"x", "y", "a/z"}},
        {"partage_reseau", {{.name = "\\\\h\\s\\x", .data = "1"}, installer_at("TavelinSetup.exe")}, "", "nom d'entrée refusé"},
        {"lien", {{.name = "l", .data = "/etc", .unix_mode = 0120777}, installer_at("TavelinSetup.exe")}, "", "lien refusé"},
        {"crc", {{.name = "TavelinSetup.exe", .data = recorder(), .crc = 7}}, "", "CRC"},
        {"bombe", {{.name = "bombe.bin", .data = "0", .declared_size = 300u << 20}, installer_at("TavelinSetup.exe")}, "",
         "dépasse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        fs::remove_all(work());
        lines.clear();
        std::string package = make_zip(c.items);
        json manifest = {{"download", publish("p.zip", package)}, {"sha256", sha256_of(package)}};
        // Stays false when self_update throws, so the check after the try block holds for both
        // kinds of failure.
        bool result = false;
        try {
            result = self_update(typed(manifest), log, false);
            // Reached only if nothing was thrown, so a row that expects an error fails here.
            EXPECT_EQ(c.error, nullptr) << "pas d'erreur";
        } catch (const common::zip_error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(result, !c.installer.empty());
        if (c.installer.empty()) {
            // self_update writes no line for a package it cannot use; an error's text is left to
            // the caller, as the unattended update shows further down.
            EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
            EXPECT_TRUE(records().empty());
            expect_lock_free();
            continue;
        }
        auto installer = started();
        ASSERT_TRUE(installer);
        fs::path content = installer->parent_path();
        // Goes up one folder for each '/' in the expected path: "app/TavelinSetup.exe" has one,
        // which leads from "app" to "paquet".
        for (std::size_t k = 0; k < c.installer.size(); ++k)
            if (c.installer[k] == '/') content = content.parent_path();
        EXPECT_EQ(content.filename(), "paquet");
        EXPECT_EQ(*installer, content / common::u8path(c.installer));
        for (const auto& f : c.files) EXPECT_TRUE(fs::exists(content / common::u8path(f))) << f;
        // The package itself lies beside the unpacked folder, untouched.
        EXPECT_EQ(_sha256_fichier(content.parent_path() / "update.zip"), sha256_of(package));
        EXPECT_TRUE(record_of(*installer));
        _maj_verrou_rendu();
    }
}

TEST_F(SelfUpdate, AStaleInstallerLeftByAnEarlierAttemptNeverRuns) {
    // Three places where a search could stray: the working folder itself, a "paquet" directly
    // below it, and one inside an older attempt. The new package holds no installer, so any start
    // would be one of these copies.
    write_text(work() / "TavelinSetup.exe", recorder());
    write_text(work() / "paquet" / "TavelinSetup.exe", recorder());
    write_text(work() / "essai-ancien" / "paquet" / "TavelinSetup.exe", recorder());
    std::string package = make_zip({{.name = "lisez-moi.txt", .data = "rien à installer"}});
    json manifest = {{"download", publish("p.zip", package)}, {"sha256", sha256_of(package)}};
    EXPECT_FALSE(self_update(typed(manifest), log, false));
    EXPECT_TRUE(lines.empty());
    // A wrongly started installer needs time to write its record; looking at once could find
    // nothing and pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(records().empty());
    // The leftovers must be gone, not merely passed over.
    EXPECT_FALSE(fs::exists(work() / "TavelinSetup.exe"));
    EXPECT_FALSE(fs::exists(work() / "essai-ancien"));
}

TEST_F(SelfUpdate, TheWorkingFolderIsEmptiedWithoutFollowingLinks) {
    write_text(dir / "ailleurs" / "precieux.txt", "à garder");
    write_text(dir / "ailleurs2" / "precieux.txt", "à garder aussi");
    std::error_code ec;
    fs::create_directories(work(), ec);
    fs::create_directory_symlink(dir / "ailleurs", work() / "lien", ec);
    // Creating symbolic links can need a right that the account lacks, notably on Windows; the
    // test is then skipped, since it has nothing to check.
    if (ec) GTEST_SKIP() << "liens symboliques impossibles ici : " << ec.message();
    std::string package = make_zip({{.name = "a.txt", .data = "a"}});
    json manifest = {{"download", publish("p.zip", package)}, {"sha256", sha256_of(package)}};
    // False is expected because the package has no installer. What matters here is the cleaning
    // done on the way.
    EXPECT_FALSE(self_update(typed(manifest), log, false));
    EXPECT_EQ(read_text(dir / "ailleurs" / "precieux.txt"), "à garder");
    EXPECT_FALSE(fs::exists(work() / "lien"));

    // The working folder itself a link: only the link goes.
    fs::remove_all(work());
    // The path must be free before a link can take its place, hence the remove_all above. The
    // overload that throws is enough now, since links are known to work here.
    fs::create_directory_symlink(dir / "ailleurs2", work());
    EXPECT_FALSE(self_update(typed(manifest), log, false));
    EXPECT_EQ(read_text(dir / "ailleurs2" / "precieux.txt"), "à garder aussi");
    EXPECT_FALSE(fs::is_symlink(work()));
}

TEST_F(SelfUpdate, OneUpdateAtATime) {
    std::string package = make_zip({installer_at("TavelinSetup.exe")});
    json manifest = {{"download", publish("p.zip", package)}, {"sha256", sha256_of(package)}};
    // Another holder of the lock (another process of the session).
    platform::named_lock elsewhere(UPDATE_MUTEX_NAME);
    // The holder is in this very process and thread, so the lock has to refuse a second holder
    // even there.
    ASSERT_EQ(elsewhere.state(), platform::lock_state::acquired);
    EXPECT_FALSE(self_update(typed(manifest), log, false));
    expect_lines(lines, {BUSY});
    // The lock is checked before any download, so a refused attempt costs the server nothing.
    EXPECT_TRUE(received("updates").empty());
    EXPECT_FALSE(_maj_verrou_pris());  // no line without a log
    // Must come before the next call, which expects to get the lock.
    elsewhere.release();

    EXPECT_TRUE(_maj_verrou_pris(log));
    EXPECT_FALSE(_maj_verrou_pris(log));  // not re-entrant…
    // …and the refused attempt left the lock held.
    EXPECT_EQ(platform::named_lock(UPDATE_MUTEX_NAME).state(), platform::lock_state::held_elsewhere);
    _maj_verrou_rendu();
    _maj_verrou_rendu();  // nothing held: no error
    expect_lock_free();
}

TEST_F(SelfUpdate, AnUnsetOrRelativeTemporaryFolderInterruptsTheAttempt) {
    std::string package = make_zip({installer_at("TavelinSetup.exe")});
    json manifest = {{"download", publish("p.zip", package)}, {"sha256", sha256_of(package)}};
    for (const char* value : {"", "relatif"}) {
        // Lives for one pass of the loop, so the next value starts again from the fixture's TEMP.
        env_override t{"TEMP", std::string(value)};
        EXPECT_THROW(_update_work_folder(), update_error) << value;
        EXPECT_THROW(self_update(typed(manifest), log, false), update_error) << value;
        // The error leaves self_update by exception, and the lock must still be given back, or
        // later attempts by this process would be refused.
        expect_lock_free();
    }
    // The folder is checked before the download, so neither value caused a request.
    EXPECT_TRUE(received("updates").empty());
}

// The defaults describe an update that is passed over in silence: false, no line, no new record,
// no download. A row giving only an id and a manifest expects just that.
struct auto_case {
    const char* id;
    json manifest;                     // "PAQUET": the package's URL, "SHA": its digest
    std::optional<json> attempt = {};  // the attempt record before ("AT" is replaced by `hours` ago)
    // Negative values put the earlier attempt in the future.
    double hours = 0;
    bool result = false;
    std::vector<std::string> lines = {};
    bool new_attempt = false;          // a new record with origine "auto"
    std::size_t downloads = 0;
};

TEST_F(SelfUpdate, TheUnattendedUpdateTakesOnlyANewerAutomaticVersionAndNeverLoops) {
    std::string package = make_zip({installer_at("TavelinSetup.exe")});
    std::string url = publish("p.zip", package), sha = sha256_of(package);
    // The row using this gives the true digest of these bytes, so the package passes the digest
    // check and fails only when it is opened as a ZIP.
    std::string broken_url = publish("casse.zip", "pas une archive");
    json good = {{"version", "9.0.0"}, {"auto", true}, {"download", "PAQUET"}, {"sha256", "SHA"}};
    // Takes its manifest by value, so `good` itself stays unchanged for the other rows.
    auto with = [&](json m, const char* key, json value) {
        m[key] = std::move(value);
        return m;
    };
    json without_auto = good;
    without_auto.erase("auto");
    const std::string fresh = "  [maj] nouvelle version 9.0.0 disponible -> mise à jour automatique.";
    // A missing `auto` means yes, but a null one means no. An attempt 2 hours old blocks the same
    // version whatever its origin, and one 7 hours old does not, as the limit is 6. An attempt at
    // another version, or one without a date, blocks nothing. "v2.30" is plain text but reads as 0
    // and 30, so it is not newer.
    const auto_case cases[] = {
        {"nouvelle_version", good, std::nullopt, 0, true, {fresh, std::string(STARTED) + "*"}, true, 1},
        {"auto_absent", without_auto, std::nullopt, 0, true, {fresh, std::string(STARTED) + "*"}, true, 1},
        {"auto_faux", with(good, "auto", false)},
        {"auto_nul", with(good, "auto", nullptr)},
        {"auto_zero", with(good, "auto", 0)},
        {"auto_texte_vide", with(good, "auto", "")},
        // A server's text that says false is false.
        {"auto_texte_false", with(good, "auto", "false")},
        {"auto_texte_0", with(good, "auto", " 0 ")},
        // A version that is no plain version text is refused before anything
        // is recorded, and shown escaped.
        {"version_forgee", with(good, "version", "9.0.0\n2026-12-16 06:00:00    [envoi] FORGED"), std::nullopt, 0,
         false, {"  [maj] version publiée invalide (« 9.0.0\\n2026-12-16 06:00:00    [en ») -> mise à jour ignorée."}},
        {"version_longue", with(good, "version", "9." + std::string(40, '1')), std::nullopt, 0, false,
         {"  [maj] version publiée invalide (« 9." + std::string(30, '1') + " ») -> mise à jour ignorée."}},
        {"meme_version", with(good, "version", config::APP_VERSION)},
        {"v2.30", with(good, "version", "v2.30")},
        {"meme_version_beta", with(good, "version", config::APP_VERSION + std::string("-beta"))},
        {"version_nulle", with(good, "version", nullptr)},
        {"manifeste_vide", json::object()},
        {"manifeste_liste", json::array({good})},
        {"tentee_il_y_a_2_h", good, json{{"version", "9.0.0"}, {"at", "AT"}, {"from", "2.28.0"}, {"origine", "manuel"}}, 2,
         false, {"  [maj] 9.0.0 déjà tentée récemment -> pas de nouvelle tentative avant 6 h (anti-boucle)."}},
        {"tentee_il_y_a_7_h", good, json{{"version", "9.0.0"}, {"at", "AT"}, {"origine", "auto"}}, 7, true,
         {fresh, std::string(STARTED) + "*"}, true, 1},
        {"autre_version_tentee", good, json{{"version", "8.0.0"}, {"at", "AT"}}, 1, true, {fresh, std::string(STARTED) + "*"},
         true, 1},
        {"tentee_sans_date", good, json{{"version", "9.0.0"}}, 0, true, {fresh, std::string(STARTED) + "*"}, true, 1},
        // Dated ahead: within a day it still holds; further, it is no record
        // (a clock set back) and blocks nothing.
        {"tentee_dans_5_h", good, json{{"version", "9.0.0"}, {"at", "AT"}}, -5, false,
         {"  [maj] 9.0.0 déjà tentée récemment -> pas de nouvelle tentative avant 6 h (anti-boucle)."}},
        {"tentee_dans_2_jours", good, json{{"version", "9.0.0"}, {"at", "AT"}}, -48, true,
         {fresh, std::string(STARTED) + "*"}, true, 1},
        {"paquet_casse", with(with(good, "download", broken_url), "sha256", sha256_of("pas une archive")), std::nullopt, 0,
         false,
         {fresh, "  [maj] mise à jour automatique échouée (ce n'est pas une archive ZIP) -> réessai au prochain run."}, true,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        admin_post("/_admin/reset", json::object());
        lines.clear();
        json manifest = c.manifest;
        // value() throws on a JSON list, and one row publishes a list.
        if (manifest.is_object()) {
            if (manifest.value("download", "") == "PAQUET") manifest["download"] = url;
            if (manifest.value("sha256", "") == "SHA") manifest["sha256"] = sha;
        }
        admin_post("/_admin/manifest", manifest);
        std::error_code ec;
        // Each case starts without the record of the one before, which would otherwise block the
        // same version. The error code covers a file that is not there.
        fs::remove(_update_attempt_path(), ec);
        std::string before;
        if (c.attempt) {
            json record = *c.attempt;
            if (record.contains("at")) {
                common::date_time t = platform::now_local();
                // Microseconds: 2 hours take off 7,200,000,000, and -5 hours add 18,000,000,000,
                // which dates the record ahead of now.
                t.wall_us -= static_cast<std::int64_t>(c.hours * 3600e6);
                record["at"] = common::format_iso_local(t);
            }
            before = common::dump_line(record);
            write_text(_update_attempt_path(), before);
        }

        EXPECT_EQ(auto_update_if_available(cfg(), log), c.result);
        expect_lines(lines, c.lines);
        EXPECT_EQ(received("updates").size(), c.downloads);
        json after = _update_attempt_read();
        if (c.new_attempt) {
            // The record is expected after a failed install too, as in "paquet_casse", so a
            // version that fails is subject to the anti-loop rule like any other.
            EXPECT_EQ(after["version"], "9.0.0");
            EXPECT_EQ(after["origine"], "auto");
            EXPECT_EQ(after["from"], config::APP_VERSION);
        } else {
            // Compares the exact text, so a record rewritten with the same members in another
            // layout would also be noticed.
            EXPECT_EQ(read_text(_update_attempt_path()), before);
        }
        if (c.result) {
            auto installer = started();
            ASSERT_TRUE(installer);
            auto record = record_of(*installer);
            ASSERT_TRUE(record);
            // The unattended update has nobody in front of it, so its installer must be told to
            // show no window.
            EXPECT_EQ((*record)["env"]["TV_NO_UI"], "1");
        }
        // Does nothing when the case left no lock held, so it can run after every row.
        _maj_verrou_rendu();
    }
}

TEST_F(SelfUpdate, TheUnattendedUpdateContainsEveryFailure) {
    script({{"function", "version.json"}, {"status", 503}});
    EXPECT_FALSE(auto_update_if_available(cfg(), log));
    config::settings c = cfg();
    // With no address there is nothing to ask. Like the 503 above, this gives false without a
    // line, so a server that is down does not fill the log.
    c.version_url = "";
    EXPECT_FALSE(auto_update_if_available(c, log));
    EXPECT_TRUE(lines.empty());

    std::string package = make_zip({installer_at("TavelinSetup.exe")});
    // The manifest has no `auto`, which counts as yes, so the attempt gets as far as the temporary
    // folder.
    admin_post("/_admin/manifest", {{"version", "9.0.0"}, {"download", publish("p.zip", package)}, {"sha256", sha256_of(package)}});
    env_override t{"TEMP", std::string("relatif")};
    // The same setting makes self_update throw; here the error must end up as a log line and a
    // false result.
    EXPECT_FALSE(auto_update_if_available(cfg(), log));
    // The first line announces the new version, the second gives the failure. Stopping on a wrong
    // count keeps lines[1] within range.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(common::starts_with(lines[1], "  [maj] mise à jour automatique échouée (dossier temporaire inconnu ou relatif"))
        << lines[1];
    EXPECT_TRUE(common::ends_with(lines[1], ") -> réessai au prochain run.")) << lines[1];
    expect_lock_free();
}

}  // namespace
}  // namespace tavelin::update
