// Finding the transcript files of both sources that may hold activity for the
// days being reported.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_form.h"
#include "common/log.h"
#include "config/settings.h"

namespace tavelin::transcripts {

inline constexpr const char* SOURCE_COWORK = "Cowork";
inline constexpr const char* SOURCE_CLAUDE_CODE = "Claude Code";

struct transcript_file {
    std::filesystem::path path;
    std::string source;
};

std::vector<std::filesystem::path> cowork_bases();
std::filesystem::path cowork_base();
std::filesystem::path claude_code_base();
// Whether a source is absent from this PC: the folder it lives in (the
// roaming profile for Cowork, with Packages for its packaged form; the user
// profile for Claude Code) lists, and so does the nearest existing folder on
// the way to the source's own, which holds no entry of the next name. A
// source folder that exists but cannot be listed is not absent, nor is one
// whose home is missing or unreadable: either may only be unreadable for a
// moment, and gets the readiness test.
bool cowork_absent();
bool claude_code_absent();
// Whether the folder can be listed, with up to `tries` attempts `delay_s` apart.
bool _source_ready(const std::filesystem::path& folder, int tries = 4, double delay_s = 3.0);
// Every transcript modified within the window, Cowork files first. Each
// source folder gets the readiness test (`tries`, `delay_s`) first, except
// an absent source, which has nothing to wait for and is logged as such.
std::vector<transcript_file> collect_files(const config::settings& cfg, const common::log_fn& log,
                                           std::optional<int> lookback_days = std::nullopt, int tries = 4,
                                           double delay_s = 3.0);

}  // namespace tavelin::transcripts
