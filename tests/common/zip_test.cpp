/*
 * Builds archives with make_zip or write_zip, unpacks them into a temporary folder and compares
 * the files on disk with the data that went in. Entry names are tried on their own through
 * zip_confined_name, then inside archives given to zip_extract. Refusals and damage are expected
 * as a zip_error, whose text is matched in part. Each extraction has its own temp_dir, so no test
 * sees another's files.
 */
#include "common/convert.h"
#include "common/zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "test_support.h"
#include "zip_writer.h"

namespace tavelin::common {
namespace {

namespace fs = std::filesystem;
using testing_support::make_zip;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;
using testing_support::write_zip;
using testing_support::zip_item;

// An empty confined name is not a refusal: ".." and "./" are accepted but leave no piece.
struct name_case {
    const char* name;
    std::optional<std::string> confined;  // no value: refused
};

// A ".." is dropped without removing the piece before it, so ../../a/../x becomes a/x and not x. A
// drive is one letter and a colon at the very start; a colon elsewhere refuses the name. Device
// names are recognised in any case, in any folder and with an extension or a space after them, but
// COM10 isn't one.
TEST(ZipConfinedName, KeepsEveryEntryInsideTheFolder) {
    const name_case cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"assets/logo.png", "assets/logo.png"},
        {"été/ü.txt", "été/ü.txt"},
        {"update.zip", "update.zip"},
        // Pieces that climb or start from a root are dropped.
        {"../x", "x"},
        {"../../a/../x", "a/x"},
        {"/x", "x"},
        {"C:\\x", "x"},
        {"c:/x", "x"},
        {"C:x", "x"},
        {"a:b", "b"},
        {"a\\..\\..\\x", "a/x"},
        {"a/./b", "a/b"},
        {"..", ""},
        {"./", ""},
        {"COM10", "COM10"},
        {"console.txt", "console.txt"},
        // Refused: network shares, streams, device names, names Windows would change.
        {"\\\\h\\s\\x", std::nullopt},
        {"//h/s/x", std::nullopt},
        {"///x", std::nullopt},
        {"\\\\?\\C:\\x", std::nullopt},
        {"ab:c", std::nullopt},
        {"x.txt:flux", std::nullopt},
        {"a/C:/x", std::nullopt},
        {"CON", std::nullopt},
        {"dir/nul.txt", std::nullopt},
        {"Com1", std::nullopt},
        {"lpt9.log", std::nullopt},
        {"AUX .txt", std::nullopt},
        {"a/.. /x", std::nullopt},
        {"fin.", std::nullopt},
        {"a?b", std::nullopt},
        {"a|b", std::nullopt},
        {"a\x01" "b", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zip_confined_name(c.name), c.confined) << c.name;
}

TEST(ZipExtract, WritesStoredAndDeflatedEntriesBelowTheFolder) {
    temp_dir dir;
    std::string big(200'000, 'z');
    // Puts a changing letter at every seventh byte, so the data still deflates well but a
    // misplaced block would show in the comparison.
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    // Fields left out keep zip_item's defaults, which include deflating, as the check of method 8
    // below confirms. Mode 0100755 is a regular file with its execute bits set.
    write_zip(dir / "p.zip", {{.name = "TavelinSetup.exe", .data = "MZ programme", .deflate = false},
                              {.name = "assets/", .data = ""},
                              {.name = "assets/logo.png", .data = big},
                              {.name = "../haut.txt", .data = "confiné"},
                              {.name = "outil", .data = "#!/bin/sh\n", .unix_mode = 0100755},
                              {.name = "vide.txt", .data = ""}});
    fs::create_directories(dir / "out");

    auto written = zip_extract(dir / "p.zip", dir / "out");
    // Names come back confined and in archive order. The folder entry assets/ is not listed, hence
    // five names for six entries.
    EXPECT_EQ(written, (std::vector<std::string>{"TavelinSetup.exe", "assets/logo.png", "haut.txt", "outil", "vide.txt"}));
    EXPECT_EQ(read_text(dir / "out/TavelinSetup.exe"), "MZ programme");
    EXPECT_EQ(read_text(dir / "out/assets/logo.png"), big);
    EXPECT_EQ(read_text(dir / "out/haut.txt"), "confiné");
    EXPECT_TRUE(fs::exists(dir / "out/vide.txt"));
    // The climbing entry landed inside out, not beside it.
    EXPECT_FALSE(fs::exists(dir / "haut.txt"));

    auto entries = zip_entries(dir / "p.zip");
    // Unlike the list from zip_extract, this one counts the folder, so index 1 is assets/, 2 is
    // logo.png and 4 is outil.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries[1].is_folder);
    EXPECT_EQ(entries[2].method, 8);
    // The size is that of the unpacked data.
    EXPECT_EQ(entries[2].size, big.size());
    EXPECT_TRUE(entries[4].executable);
    EXPECT_FALSE(entries[0].executable);
}

TEST(ZipExtract, ReadsWhatTheZipToolWrites) {
    temp_dir dir;
    std::string big(300'000, '\0');
    // 131 is odd, so each run of 256 bytes holds every byte value once, NUL and line ends
    // included.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 256);
    write_text(dir / "src/TavelinSetup.exe", big);
    write_text(dir / "src/assets/logo.png", std::string(10'000, 'p'));
    // Changing into src first makes the stored names relative to it.
    std::string command = "cd '" + path_text(dir / "src") + "' && zip -q -r -X ../p.zip . >/dev/null 2>&1";
    // The test is skipped both when the tool is absent and when the command itself fails.
    if (std::system("zip -v >/dev/null 2>&1") != 0 || std::system(command.c_str()) != 0)
        GTEST_SKIP() << "zip indisponible ici";
    fs::create_directories(dir / "out");
    auto written = zip_extract(dir / "p.zip", dir / "out");
    // The tool stores files in the order it walks the folder, which isn't fixed, so the names are
    // sorted before comparing.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"TavelinSetup.exe", "assets/logo.png"}));
    EXPECT_EQ(read_text(dir / "out/TavelinSetup.exe"), big);
    EXPECT_EQ(read_text(dir / "out/assets/logo.png"), std::string(10'000, 'p'));
}

TEST(ZipExtract, NamesNotMarkedUtf8AreCodePage437) {
    temp_dir dir;
    // Flags of 0 leave the UTF-8 mark unset, so byte 0x82 is read as é and the name on disk
    // becomes été.txt.
    write_zip(dir / "p.zip", {{.name = "\x82t\x82.txt", .data = "x", .flags = 0}});
    fs::create_directories(dir / "out");
    EXPECT_EQ(zip_extract(dir / "p.zip", dir / "out"), std::vector<std::string>{"été.txt"});
}

// The id labels failures and selects the cases exempt from the empty-folder check. Without limits
// of its own, a case runs under the defaults of zip_limits.
struct bad_archive {
    const char* id;
    std::string bytes;
    const char* message;  // part of the error's text
    zip_limits limits = {};
};

TEST(ZipExtract, RefusesDamagedHostileAndOversizedArchives) {
    // Cut at the end, this loses part of the closing record by which an archive is recognised. Cut
    // at the start, it keeps that record but the positions it gives no longer match.
    std::string good = make_zip({{.name = "a.txt", .data = std::string(5000, 'a')}});
    // 4 MiB: one entry exceeds the cap of 1 MiB per entry, and three make 12 MiB against a total
    // cap of 10 MiB.
    std::string zeros(4 << 20, '\0');
    std::vector<zip_item> many(11, zip_item{.name = "f", .data = "x"});
    // Distinct names, f0 to f10, leave the count as the one thing wrong with this archive.
    for (std::size_t i = 0; i < many.size(); ++i) many[i].name = "f" + std::to_string(i);
    // A forced crc or declared_size makes the headers disagree with the data, and mode 0120777
    // marks a symbolic link. In the last three cases a good entry precedes the bad one, so writing
    // entries as they are checked would leave ok.txt behind.
    const bad_archive cases[] = {
        {"texte", "ceci n'est pas une archive, mais un texte assez long pour en avoir l'air", "pas une archive ZIP"},
        {"vide", "", "pas une archive ZIP"},
        {"coupee", good.substr(0, good.size() - 10), "pas une archive ZIP"},
        {"sans_debut", good.substr(40), "endommag"},
        {"crc", make_zip({{.name = "a.txt", .data = "contenu", .crc = 1234}}), "CRC"},
        {"crc_stockee", make_zip({{.name = "a.txt", .data = "contenu", .deflate = false, .crc = 1}}), "CRC"},
        {"taille_mensongere", make_zip({{.name = "bombe.bin", .data = zeros, .declared_size = 1000}}),
         "plus grande que sa taille annoncée"},
        {"taille_trop_grande", make_zip({{.name = "a.bin", .data = "abc", .declared_size = 10}}), "plus petite"},
        {"bombe_par_entree", make_zip({{.name = "bombe.bin", .data = zeros}}), "dépasse", {.max_entry_size = 1 << 20}},
        {"bombe_au_total",
         make_zip({{.name = "a.bin", .data = zeros}, {.name = "b.bin", .data = zeros}, {.name = "c.bin", .data = zeros}}),
         "plus de", {.max_total_size = 10 << 20}},
        {"trop_d_entrees", make_zip(many), "11 entrées", {.max_entries = 10}},
        {"lien", make_zip({{.name = "lien", .data = "/etc/passwd", .unix_mode = 0120777}}), "lien refusé"},
        {"partage", make_zip({{.name = "ok.txt", .data = "x"}, {.name = "\\\\h\\s\\x", .data = "x"}}), "refusé"},
        {"flux", make_zip({{.name = "ok.txt", .data = "x"}, {.name = "a.txt:flux", .data = "x"}}), "refusé"},
        {"peripherique", make_zip({{.name = "ok.txt", .data = "x"}, {.name = "NUL", .data = "x"}}), "refusé"},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the emptiness check below from seeing an earlier case's
        // files.
        temp_dir dir;
        write_text(dir / "p.zip", c.bytes);
        fs::create_directories(dir / "out");
        try {
            zip_extract(dir / "p.zip", dir / "out", c.limits);
            ADD_FAILURE() << c.id << " : extrait";
        } catch (const zip_error& e) {
            // Another exception type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.id << " : " << e.what();
        }
        // A refused name or a cap refuses the archive before anything is written.
        std::string id = c.id;
        // These four faults show only while the data is being unpacked, so a file may already have
        // been started.
        if (id != "crc" && id != "crc_stockee" && id != "taille_mensongere" && id != "taille_trop_grande") {
            EXPECT_TRUE(fs::is_empty(dir / "out")) << c.id;
        }
    }
}

TEST(ZipExtract, ALyingSizeStopsTheWritingAtOnce) {
    temp_dir dir;
    write_zip(dir / "p.zip", {{.name = "bombe.bin", .data = std::string(50 << 20, '\0'), .declared_size = 1000}});
    fs::create_directories(dir / "out");
    // The partial file remains after the throw; the size check below depends on it, since
    // file_size throws for a missing file.
    EXPECT_THROW(zip_extract(dir / "p.zip", dir / "out"), zip_error);
    // At most one block past the declared size reached the disk.
    EXPECT_LE(fs::file_size(dir / "out/bombe.bin"), 1000u + 64 * 1024);
}

TEST(ZipExtract, AMissingArchiveIsAnError) {
    temp_dir dir;
    // A missing file raises the same type as a damaged one, so a caller needs a single handler.
    EXPECT_THROW(zip_entries(dir / "absent.zip"), zip_error);
}

}  // namespace
}  // namespace tavelin::common
