#include "common/convert.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tavelin::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;

std::string read_all(std::FILE* f) {
    std::string out;
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    return out;
}

std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(Files, AtomicWriteReplacesTheWholeFile) {
    temp_dir dir;
    auto file = dir / "state.json";
    write_file_atomic(file, "first, longer content");
    write_file_atomic(file, "second");
    EXPECT_EQ(read_text(file), "second");
    EXPECT_EQ(entries_in(dir.path()), 1u);  // no temporary file left
}

TEST(Files, AFailedAtomicWriteSaysWhereAndLeavesNothing) {
    temp_dir dir;
    // A missing folder, and a folder where the file should be.
    fs::create_directories(dir / "queue.json");
    for (const fs::path& target : {dir / "missing/state.json", dir / "queue.json"}) {
        try {
            write_file_atomic(target, "x");
            ADD_FAILURE() << "no failure for " << target;
        } catch (const file_error& e) {
            EXPECT_NE(std::string(e.what()).find(common::path_text(target) + " : écriture impossible ("), std::string::npos)
                << e.what();
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "queue.json"));
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(Files, AFileIsReplacedWhileAReaderHoldsIt) {
    // The tray reads last_run.json while a run replaces it.
    temp_dir dir;
    auto file = dir / "last_run.json";
    write_text(file, "old");
    file_ptr reader = open_for_reading(file);
    ASSERT_TRUE(reader);
    EXPECT_NO_THROW(write_file_atomic(file, "new"));
    EXPECT_EQ(read_all(reader.get()), "old");  // the reader keeps what it opened
    EXPECT_EQ(read_text(file), "new");
    reader.reset();
    EXPECT_EQ(read_text(file), "new");
    EXPECT_EQ(entries_in(dir.path()), 1u);  // the old file went with its reader
}

TEST(Files, ATranscriptBeingReadGrowsMovesAndGoes) {
    // Claude appends to its transcript, renames it and deletes it while we read.
    temp_dir dir;
    auto file = dir / "session.jsonl";
    write_text(file, "{\"n\": 1}\n");
    file_ptr reader = open_for_reading(file);
    ASSERT_TRUE(reader);
    EXPECT_EQ(append_to_file(file, "{\"n\": 2}\n"), "");
    EXPECT_EQ(read_all(reader.get()), "{\"n\": 1}\n{\"n\": 2}\n");

    std::error_code ec;
    fs::rename(file, dir / "renamed.jsonl", ec);
    EXPECT_FALSE(ec) << ec.message();
    fs::remove(dir / "renamed.jsonl", ec);
    EXPECT_FALSE(ec) << ec.message();
    reader.reset();
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

// Writers that append to one file at the same time, each through handles of
// its own, as two runs append to one log: every line arrives whole.
TEST(Files, LinesAppendedAtOnceNeverInterleave) {
    temp_dir dir;
    const auto file = dir / "run.log";
    constexpr int WRITERS = 4, LINES = 300;
    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w)
        writers.emplace_back([&file, w] {
            const std::string line = std::string(2000, static_cast<char>('a' + w)) + "\n";
            for (int i = 0; i < LINES; ++i) EXPECT_EQ(append_to_file(file, line), "");
        });
    for (auto& t : writers) t.join();
    const std::string text = read_text(file);
    std::map<char, int> count;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string_view line(text.data() + start, end - start);
        ASSERT_EQ(line, std::string(2000, line[0]));
        ++count[line[0]];
        start = end + 1;
    }
    for (int w = 0; w < WRITERS; ++w) EXPECT_EQ(count[static_cast<char>('a' + w)], LINES);
    EXPECT_NE(append_to_file(dir / "absent" / "run.log", "x\n"), "");
}

// A whole-file write replaces the name: the other name of a hard-linked file
// keeps its content, and a failed write leaves neither change nor temporary.
TEST(Files, AWholeFileWriteReplacesTheNameNotWhatItLeadsTo) {
    temp_dir dir, elsewhere;
    write_text(elsewhere / "contrat.md", "à garder");
    std::error_code ec;
    fs::create_hard_link(elsewhere / "contrat.md", dir / "r.md", ec);
    if (ec) GTEST_SKIP() << "liens physiques indisponibles ici : " << ec.message();
    EXPECT_EQ(write_whole_file(dir / "r.md", "nouveau"), "");
    EXPECT_EQ(read_text(dir / "r.md"), "nouveau");
    EXPECT_EQ(read_text(elsewhere / "contrat.md"), "à garder");
    EXPECT_EQ(write_whole_file(dir / "neuf.md", ""), "");
    EXPECT_EQ(kind_of(dir / "neuf.md"), path_kind::file);

    fs::create_directories(dir / "dossier.md");
    EXPECT_NE(write_whole_file(dir / "dossier.md", "x"), "");
    EXPECT_NE(write_whole_file(dir / "absent" / "x.md", "x"), "");
    EXPECT_EQ(entries_in(dir.path()), 3u);
}

TEST(Files, WhatIsThere) {
    temp_dir dir;
    write_text(dir / "file", "x");
    fs::create_directories(dir / "folder");
    EXPECT_EQ(kind_of(dir / "file"), path_kind::file);
    EXPECT_EQ(kind_of(dir / "folder"), path_kind::folder);
    // Nothing there: also below a missing folder, or below a file.
    for (const char* missing : {"missing", "missing/deeper", "file/below"})
        EXPECT_EQ(kind_of(dir / missing), path_kind::missing) << missing;
}

}  // namespace
}  // namespace tavelin::platform
