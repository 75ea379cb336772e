#!/usr/bin/env bash
# Runs a command with the local backend around it, for the tests that talk to
# a server: one backend on loopback over HTTP and HTTPS (a certificate of a
# test authority made here), a second one over HTTPS with a certificate of an
# authority nobody trusts, a throw-away data folder, all removed afterwards.
#
#   scripts/with-backend.sh COMMAND [ARGUMENTS...]
#
# The command finds them in its environment:
#   TAVELIN_TEST_BACKEND_HTTP       http://127.0.0.1:PORT
#   TAVELIN_TEST_BACKEND_HTTPS      https://localhost:PORT (certificate of the test authority)
#   TAVELIN_TEST_BACKEND_UNTRUSTED  https://localhost:PORT (certificate of an unknown authority)
#   TAVELIN_TEST_BACKEND_CA         the test authority's certificate (PEM)
#   TAVELIN_TEST_BACKEND_KEY        the backends' client key
#   TAVELIN_TEST_BACKEND_DATA       the main backend's data folder
# TAVELIN_DEVBACKEND names the backend program; by default the one beside the
# command (a native test binary of any build folder), else build/native's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -eq 0 ]; then
  echo "usage : scripts/with-backend.sh COMMANDE [ARGUMENTS...]" >&2
  exit 2
fi
backend="${TAVELIN_DEVBACKEND:-}"
if [ -z "$backend" ] && [ -x "$(dirname -- "$1")/tavelin-devbackend" ]; then
  backend="$(dirname -- "$1")/tavelin-devbackend"
fi
backend="${backend:-$root/build/native/bin/tavelin-devbackend}"
if [ ! -x "$backend" ]; then
  echo "with-backend : $backend introuvable (construire d'abord : scripts/build.sh native)" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tavelin-backend.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# An authority and a server certificate for localhost signed by it.
make_chain() {
  local name="$1"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tavelin test CA $name" \
    -keyout "$work/$name-ca.key" -out "$work/$name-ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$work/$name-server.key" -out "$work/$name-server.csr" 2>/dev/null
  printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" "basicConstraints=CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" > "$work/$name.ext"
  openssl x509 -req -days 2 -in "$work/$name-server.csr" -CA "$work/$name-ca.pem" -CAkey "$work/$name-ca.key" \
    -CAcreateserial -extfile "$work/$name.ext" -out "$work/$name-server.pem" 2>/dev/null
}
make_chain trusted
make_chain unknown

key="sb_publishable_test-$(openssl rand -hex 13)"

start() {
  local ready="$1"
  shift
  "$backend" --key "$key" --ready-file "$ready" "$@" >/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$ready" ] && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  echo "with-backend : le serveur local n'a pas démarré" >&2
  exit 1
}
start "$work/main.ready" --data "$work/data" --port 0 --tls-port 0 \
  --cert "$work/trusted-server.pem" --cert-key "$work/trusted-server.key"
start "$work/unknown.ready" --data "$work/unknown-data" --no-http --tls-port 0 \
  --cert "$work/unknown-server.pem" --cert-key "$work/unknown-server.key"

address() { sed -n "s/^$2=//p" "$1"; }
export TAVELIN_TEST_BACKEND_HTTP="$(address "$work/main.ready" http)"
export TAVELIN_TEST_BACKEND_HTTPS="$(address "$work/main.ready" https)"
export TAVELIN_TEST_BACKEND_UNTRUSTED="$(address "$work/unknown.ready" https)"
export TAVELIN_TEST_BACKEND_CA="$work/trusted-ca.pem"
export TAVELIN_TEST_BACKEND_KEY="$key"
export TAVELIN_TEST_BACKEND_DATA="$work/data"

set +e
"$@"
status=$?
set -e
exit $status
