#!/usr/bin/env bash
# The main job from end to end on this machine, with nothing to edit:
# installs what is missing, builds the native program, starts the local
# backend with an empty database, lays a small profile of transcripts for
# yesterday, runs the test run of the program against it, and shows the
# report the server stored. Everything it makes lives in a temporary folder,
# removed at the end, and the backend is stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

scripts/setup.sh
echo "== Construction (natif)"
scripts/build.sh native
bin="$root/build/native/bin"

# The program talks to the server address and key it was built with.
setting() { sed -n "s/^$1:STRING=//p" build/native/CMakeCache.txt; }
url="$(setting TAVELIN_BACKEND_URL)"
key="$(setting TAVELIN_SUPABASE_KEY)"
port="${url##*:}"
port="${port%%/*}"
case "$url" in
  http://127.0.0.1:*|http://localhost:*) ;;
  *) echo "demo : cette construction parle à $url, pas au serveur local ; reconfigurer build/native" >&2; exit 1 ;;
esac

work="$(mktemp -d "${TMPDIR:-/tmp}/tavelin-demo.XXXXXX")"
backend_pid=""
cleanup() {
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== Serveur local sur 127.0.0.1:$port (base vide dans $work/data)"
if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/"; then
  echo "demo : le port $port est déjà pris (un autre serveur local ?) : l'arrêter d'abord" >&2
  exit 1
fi
"$bin/tavelin-devbackend" --data "$work/data" --port "$port" --key "$key" --ready-file "$work/backend.ready" \
  >"$work/backend.log" 2>&1 &
backend_pid=$!
for _ in $(seq 100); do
  [ -s "$work/backend.ready" ] && break
  if ! kill -0 "$backend_pid" 2>/dev/null; then
    backend_pid=""
    echo "demo : le serveur local n'a pas démarré :" >&2
    cat "$work/backend.log" >&2
    exit 1
  fi
  sleep 0.05
done
[ -s "$work/backend.ready" ] || { echo "demo : le serveur local n'a pas démarré" >&2; exit 1; }

# Yesterday in the report zone, the day the test run reports.
zone=Europe/Sofia
day="$(TZ=UTC date -d "$(TZ=$zone date +%F) -1 day" +%F)"
profile="$work/profil"
echo "== Profil de démonstration : transcripts du $day dans $profile"
"$bin/tavelin-gen-transcripts" --profile "$profile" --days "$day" --size-mb 4 --files 12 --tz "$zone"
install_dir="$profile/AppData/Local/Programs/Tavelin"
mkdir -p "$install_dir" "$profile/Temp"
# The identity as the installer writes it: two-space indent, Windows line ends.
printf '{\r\n  "collaborator": "Léa Martin",\r\n  "collaborator_email": "lea.martin@example.com"\r\n}' \
  >"$install_dir/config.json"

echo "== Tavelin --run-now"
set +e
USERPROFILE="$profile" LOCALAPPDATA="$profile/AppData/Local" APPDATA="$profile/AppData/Roaming" \
  TEMP="$profile/Temp" COMPUTERNAME="POSTE-DEMO" USERNAME="lea" "$bin/Tavelin" --run-now
status=$?
set -e
echo "(code de sortie : $status)"

echo "== Ce que le serveur a enregistré"
curl -s --max-time 10 -H "apikey: $key" "http://127.0.0.1:$port/_admin/reports" | python3 -m json.tool --no-ensure-ascii
exit "$status"
