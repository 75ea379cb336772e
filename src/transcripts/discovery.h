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
// Whether this PC provably has no Cowork folder: for every candidate, the
// nearest folder of its path that exists lists without error and holds no
// entry of the next name. A folder that exists but cannot be listed, or whose
// parent cannot be, is not absent: it may only be unreadable for a moment.
bool cowork_absent();
// Whether the folder can be listed, with up to `tries` attempts `delay_s` apart.
bool _source_ready(const std::filesystem::path& folder, int tries = 4, double delay_s = 3.0);
// Every transcript modified within the window, Cowork files first. Each
// source folder gets the readiness test (`tries`, `delay_s`) first, except
// an absent Cowork folder, which has nothing to wait for.
std::vector<transcript_file> collect_files(const config::settings& cfg, const common::log_fn& log,
                                           std::optional<int> lookback_days = std::nullopt, int tries = 4,
                                           double delay_s = 3.0);

}  // namespace tavelin::transcripts
