#!/usr/bin/env bash
# Everything a change must pass: both builds, the unit tests natively and
# under Wine, and the end-to-end scenarios of both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh native windows windows-keys

echo "== Tests unitaires (natif)"
scripts/with-backend.sh build/native/bin/tavelin_tests --gtest_brief=1

echo "== Tests unitaires (Windows, sous Wine)"
source scripts/wine-env.sh
(cd build/windows/bin && ../../../scripts/with-backend.sh wine tavelin_tests.exe --gtest_brief=1)

echo "== Rapport du jour : mêmes octets dans les deux versions"
tests/e2e/dayreport_builds.sh

echo "== Publication signée"
tests/e2e/release_signing.sh

if [ -x tests/e2e/run.sh ]; then
  echo "== Scénarios de bout en bout"
  tests/e2e/run.sh
fi
echo "== Tout est passé."
