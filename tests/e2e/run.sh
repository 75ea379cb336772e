#!/usr/bin/env bash
# The end-to-end scenarios of both builds: the native program and Tavelin.exe
# under Wine, each against its own local backend on the address the builds
# talk to. Builds nothing: run scripts/build.sh native windows first.
#
#   tests/e2e/run.sh [GOOGLETEST OPTIONS...]     e.g. --gtest_filter='*natif'
#
# TAVELIN_E2E_NATIVE and TAVELIN_E2E_WINDOWS name other programs to test
# (by default build/native/bin/Tavelin and build/windows/bin/Tavelin.exe).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runner="${TAVELIN_E2E_RUNNER:-$root/build/native/bin/tavelin_e2e}"
if [ ! -x "$runner" ]; then
  echo "e2e : $runner introuvable (construire d'abord : scripts/build.sh native windows)" >&2
  exit 1
fi
source "$root/scripts/wine-env.sh"
exec "$runner" --gtest_brief=1 "$@"
