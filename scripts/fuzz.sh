#!/usr/bin/env bash
# Fuzzes the transcript reader's line handling (libFuzzer, clang), seeded from
# the test fixtures. Usage: scripts/fuzz.sh [seconds, default 600] [jobs, default 1]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
jobs="${2:-1}"
scripts/setup.sh
scripts/build.sh fuzz
corpus=build/fuzz/corpus
mkdir -p "$corpus"
find tests/fixtures/transcripts -name '*.jsonl' -exec cp {} "$corpus"/ \;
cd build/fuzz
ASAN_OPTIONS=detect_leaks=1 bin/reader_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -jobs="$jobs" -workers="$jobs" -print_final_stats=1 corpus
