#!/usr/bin/env bash
# tavelin-dayreport of both builds on the same transcripts and day: the two
# reports must be the same, byte for byte.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
fx="$root/tests/fixtures/transcripts"
args=(--day 2025-03-11 --collaborator "Léa Martin"
      --code "$fx/code/session-site.jsonl" --code "$fx/code/crlf-bom.jsonl"
      --cowork "$fx/cowork/acct-1/org-1/local_s1/.claude/projects/-sessions-gentle-fox/s1.jsonl"
      --code "$fx/batch/run-1.jsonl" --code "$fx/batch/run-2.jsonl" --code "$fx/batch/run-3.jsonl")
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$root/build/native/bin/tavelin-dayreport" "${args[@]}" > "$out/native.json" 2>/dev/null
source "$root/scripts/wine-env.sh"
wine "$root/build/windows/bin/tavelin-dayreport.exe" "${args[@]}" > "$out/windows.json" 2>/dev/null
cmp "$out/native.json" "$out/windows.json"
# And both say what the fixtures' expected report says.
python3 - "$out/native.json" "$fx/expected-2025-03-11.json" <<'PY'
import json, sys
a, b = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:])
sys.exit(0 if a == b else "le rapport diffère du rapport attendu")
PY
echo "tavelin-dayreport : rapports identiques dans les deux versions ($(wc -c < "$out/native.json") octets)."
