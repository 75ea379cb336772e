// A deterministic generator of realistic transcript folders, for the
// benchmarks and for tests that need a whole profile rather than a few lines.
//
// The same options and seed give the same bytes in every build: the generator
// draws from its own random generator and uses no floating-point library
// function, no unordered container and no directory listing order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/time.h"
#include "common/tz.h"

namespace tavelin::bench {

inline constexpr std::int64_t BYTES_PER_MB = 1'000'000;
// The average size of a generated session when only one of size and file
// count is given, close to what a busy day of real work leaves.
inline constexpr std::int64_t DEFAULT_SESSION_BYTES = 500'000;
inline constexpr std::int64_t DEFAULT_SESSIONS_PER_DAY = 10;
// The day used when none is given (single-file mode only).
inline constexpr const char* DEFAULT_DAY = "2025-03-10";
inline constexpr const char* DEFAULT_ZONE = "Europe/Sofia";
// Written at the profile's root so that a benchmark knows what it reads.
inline constexpr const char* MANIFEST_NAME = "tavelin-gen.json";

struct gen_options {
    std::vector<common::civil_day> days;  // sorted, distinct
    std::uint64_t seed = 1;
    std::optional<std::int64_t> size_bytes;  // approximate total
    std::optional<std::int64_t> files;       // main session transcripts
    common::zone_ptr tz;                     // required
};

struct gen_result {
    std::int64_t files = 0;          // every .jsonl written, sub-agent files included
    std::int64_t bytes = 0;          // their total size
    std::int64_t sessions_code = 0;  // Claude Code main transcripts
    std::int64_t sessions_cowork = 0;
    std::int64_t subagent_files = 0;
    std::int64_t decoy_files = 0;  // audit logs that discovery must leave out
};

// Lays out a throw-away Windows-like profile under `profile`: Claude Code
// transcripts under .claude/projects, Cowork sessions with their descriptors
// under AppData/Roaming/Claude/local-agent-mode-sessions, and the manifest.
// Throws std::runtime_error (French message) when a file cannot be written.
gen_result generate_profile(const std::filesystem::path& profile, const gen_options& opts);

// Writes one long transcript of about opts.size_bytes (a session resumed
// many times over the given days), for the single-file reader benchmark.
gen_result generate_single_file(const std::filesystem::path& file, const gen_options& opts);

}  // namespace tavelin::bench
