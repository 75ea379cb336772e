#!/usr/bin/env bash
# tavelin-dayreport of both builds on the same transcripts and day: the two
# reports must be the same, byte for byte, and so must those of a lone copy of
# each program in an empty folder (the zones are inside the program). The
# transcripts lie around midnight in Europe/Sofia, the configured zone.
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

mkdir "$out/seul-natif" "$out/seul-windows"
cp "$root/build/native/bin/tavelin-dayreport" "$out/seul-natif/"
cp "$root/build/windows/bin/tavelin-dayreport.exe" "$out/seul-windows/"
(cd "$out/seul-natif" && ./tavelin-dayreport "${args[@]}") > "$out/native-seul.json" 2>/dev/null
(cd "$out/seul-windows" && wine ./tavelin-dayreport.exe "${args[@]}") > "$out/windows-seul.json" 2>/dev/null
cmp "$out/native.json" "$out/native-seul.json"
cmp "$out/windows.json" "$out/windows-seul.json"
# Reckoned in UTC, the same transcripts give another report: the zone counts.
(cd "$out/seul-windows" && wine ./tavelin-dayreport.exe "${args[@]}" --tz UTC) > "$out/windows-utc.json" 2>/dev/null
if cmp -s "$out/windows.json" "$out/windows-utc.json"; then
  echo "tavelin-dayreport : le rapport ne dépend pas du fuseau, la vérification ne prouve rien" >&2
  exit 1
fi
# And both say what the fixtures' expected report says.
python3 - "$out/native.json" "$fx/expected-2025-03-11.json" <<'PY'
import json, sys
a, b = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:])
sys.exit(0 if a == b else "le rapport diffère du rapport attendu")
PY
# Sessions opened from an editor: the same bytes in both builds, and what the
# person typed, not the editor's notices.
ed=(--day 2025-03-11 --collaborator "Léa Martin"
    --code "$fx/editor/editor-1.jsonl" --code "$fx/editor/editor-2.jsonl" --code "$fx/editor/editor-3.jsonl")
"$root/build/native/bin/tavelin-dayreport" "${ed[@]}" > "$out/native-editor.json" 2>/dev/null
wine "$root/build/windows/bin/tavelin-dayreport.exe" "${ed[@]}" > "$out/windows-editor.json" 2>/dev/null
cmp "$out/native-editor.json" "$out/windows-editor.json"
python3 - "$out/native-editor.json" "$fx/editor/expected-2025-03-11.json" <<'PY'
import json, sys
a, b = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:])
sys.exit(0 if a == b else "le rapport des sessions d'éditeur diffère du rapport attendu")
PY
# Secrets pasted in requests and answers (Claude Code and Cowork): the same
# bytes in both builds, no piece of any secret, every look-alike as typed, and
# the count on the standard error.
sec="$fx/secrets"
sa=(--day 2025-03-11 --collaborator "Léa Martin" --code "$sec/code-secrets.jsonl" --code "$sec/code-cuts.jsonl"
    --cowork "$sec/cowork/session-secrets.jsonl")
"$root/build/native/bin/tavelin-dayreport" "${sa[@]}" > "$out/native-secrets.json" 2> "$out/native-secrets.err"
wine "$root/build/windows/bin/tavelin-dayreport.exe" "${sa[@]}" > "$out/windows-secrets.json" 2> "$out/windows-secrets.err"
cmp "$out/native-secrets.json" "$out/windows-secrets.json"
python3 - "$out/native-secrets.json" "$sec/expected-2025-03-11.json" "$sec/secrets.json" "$out/native-secrets.err" \
          "$out/windows-secrets.err" <<'PY'
import json, sys
report, expected, planted = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:4])
if report != expected:
    sys.exit("le rapport des secrets diffère du rapport attendu")
text = json.dumps(report, ensure_ascii=False)
for secret in planted["secrets"]:
    n = min(8, len(secret))
    for i in range(len(secret) - n + 1):
        if secret[i:i + n] in text:
            sys.exit("un morceau de secret est resté dans le rapport : " + secret[i:i + n])
for look_alike in planted["look_alikes"]:
    if look_alike not in text:
        sys.exit("un texte qui ressemble à un secret a été masqué : " + look_alike)
line = "  [secrets] 19 secret(s) masqué(s) dans les textes du 2025-03-11."
for err in sys.argv[4:]:
    lines = open(err, encoding="utf-8", errors="replace").read().splitlines()
    if line not in lines:
        sys.exit("ligne [secrets] absente de la sortie d'erreur : " + err)
PY
# What the days cost and produced, on the real-shaped transcripts (an answer
# streamed over lines and copied into a resumed session, a sub-agent's web
# search, edits, creations, commits, a pull request, a model without a price):
# the same bytes in both builds, on each side of midnight in Sofia.
rs="$root/tests/fixtures/real-shaped"
mapfile -t rsf < <(cd "$rs" && find . -name '*.jsonl' | LC_ALL=C sort)
for day in 2025-03-11 2025-03-12; do
  ra=(--day "$day" --tz Europe/Sofia --collaborator "Léa Martin")
  for f in "${rsf[@]}"; do ra+=(--code "$rs/${f#./}"); done
  "$root/build/native/bin/tavelin-dayreport" "${ra[@]}" > "$out/native-usage-$day.json" 2>/dev/null
  wine "$root/build/windows/bin/tavelin-dayreport.exe" "${ra[@]}" > "$out/windows-usage-$day.json" 2>/dev/null
  cmp "$out/native-usage-$day.json" "$out/windows-usage-$day.json"
  python3 - "$out/native-usage-$day.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1], encoding="utf-8"))
u, o = r["usage"], r["output"]
if u["responses"] == 0 or o["lines_added"] == 0 or o["commits"] == 0:
    sys.exit("le coût et la production du jour manquent : " + json.dumps(u) + " " + json.dumps(o))
if sum(t["usage"]["responses"] for t in r["sessions"]) > u["responses"]:
    sys.exit("les tâches comptent plus de réponses que la journée")
PY
done
echo "tavelin-dayreport : rapports identiques dans les deux versions, installées ou seules ($(wc -c < "$out/native.json") octets)."
