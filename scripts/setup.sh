#!/usr/bin/env bash
# Installs every Debian package the project needs, on a fresh machine or an
# existing one (nothing is done when all are present). Runs as root, or
# through sudo.
set -euo pipefail

packages=(
  # native build, tests, benchmarks, fuzzing
  cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev
  # Windows product: cross compiler, and Wine to run it here
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 xvfb xauth
  # libraries (header-only ones serve both builds)
  nlohmann-json3-dev libcpp-httplib-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev
  zlib1g-dev libz-mingw-w64-dev
  # zone files shipped beside the program; tools of the scripts
  tzdata openssl sqlite3 curl zip unzip python3 ca-certificates procps
  # the release test reads the winget manifest back
  python3-yaml
  # Authenticode signing of releases
  osslsigncode
  # a real browser for the page of what was sent (headless, its DOM and a screenshot)
  chromium-headless-shell
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installation des paquets manquants : ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
