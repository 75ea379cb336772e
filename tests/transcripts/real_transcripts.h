// The transcripts the reader is held to besides its own fixtures: a small
// set written by the project in the shapes the applications' files show
// (tests/fixtures/real-shaped, made by tools/make_real_shaped_fixtures.py),
// always there; and the real ones, kept beside the project
// (../shared/real-transcripts, or the folder TAVELIN_REAL_TRANSCRIPTS_DIR
// names), which a clone does not have.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/convert.h"
#include "platform/env.h"
#include "test_support.h"

namespace tavelin::testing_support {

inline std::filesystem::path real_shaped_dir() { return fixtures_dir() / "real-shaped"; }

// The real folder when it is there. A folder named by the variable must be:
// whoever names it expects its files to be read.
inline std::optional<std::filesystem::path> real_transcripts_dir() {
    std::error_code ec;
    if (auto named = platform::get_env("TAVELIN_REAL_TRANSCRIPTS_DIR"); named && !named->empty()) {
        std::filesystem::path p = common::u8path(*named);
        EXPECT_TRUE(std::filesystem::is_directory(p, ec)) << "TAVELIN_REAL_TRANSCRIPTS_DIR : " << *named << " introuvable";
        return p;
    }
    std::filesystem::path beside = common::u8path(TAVELIN_REAL_TRANSCRIPTS_DIR);
    if (std::filesystem::is_directory(beside, ec)) return beside;
    return std::nullopt;
}

inline const char* const NO_REAL_TRANSCRIPTS =
    "pas de transcripts réels à côté du projet (../shared/real-transcripts, ou TAVELIN_REAL_TRANSCRIPTS_DIR) : "
    "cette partie est sautée, les transcripts de tests/fixtures/real-shaped ont été lus";

// The .jsonl files under a folder, in path order.
inline std::vector<std::filesystem::path> jsonl_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".jsonl") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace tavelin::testing_support
