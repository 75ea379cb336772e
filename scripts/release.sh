#!/usr/bin/env bash
# Makes a release: builds the Windows product in release mode, packs the
# update package, prints its SHA-256 and the manifest to publish, and can
# hand both to a local backend.
#
#   scripts/release.sh [OPTIONS] [-DNAME=VALUE...]
#
#   --out DIR          where the package and the manifest go (default build/release/dist)
#   --url-base URL     the address the package will be served from; the manifest's
#                      `download` is URL/TavelinSetup-VERSION.zip (default: the
#                      /updates of the --publish backend, else of the dashboard)
#   --mirror URL       a second address of the same package (`mirror`)
#   --no-auto          `auto` false: daily runs do not install it, the tray still offers it
#   --publish URL      also store the package and the manifest on the local backend at URL
#                      (its admin API; the key is TAVELIN_ADMIN_KEY, else the build's client key)
#   --authenticode PFX sign the program with the team's code-signing certificate (PKCS#12;
#                      its password in TAVELIN_SIGN_PASSWORD), SHA-256, before it is packed
#   --timestamp URL    with --authenticode: a time-stamping authority (RFC 3161), so that the
#                      signature outlives the certificate
#   --build DIR        where the release is built (default build/release)
#   --sign-key PEM     sign the manifest with the team's private key (ECDSA P-256): the
#                      member `signature`, which a program built with TAVELIN_UPDATE_PUBLIC_KEYS
#                      requires before it installs a version
#   --unsigned         make a release without --sign-key all the same, for a build with keys
#   --winget-id ID     the package's identifier in the winget manifest (default Ostrane.Tavelin)
#   -DNAME=VALUE       build settings for the release build (TAVELIN_BACKEND_URL,
#                      TAVELIN_DASHBOARD_URL, TAVELIN_SUPABASE_KEY, TAVELIN_RECIPIENT, ...);
#                      they stay in build/release's cache for the next release
#
# The package holds TavelinSetup.exe (the product under the installer's name,
# zone data inside) and the assets folder when there is one. Beside it and the
# manifest, winget/ holds the release's winget manifest (version, installer and
# fr-FR default locale files, manifest version 1.6.0), for `winget install
# --manifest` or a submission to a winget source.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
caller="$PWD"
cd "$root"
# A path given on the command line, from where the script was called.
from_caller() { case "$1" in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$caller" "$1" ;; esac; }

out="" url_base="" mirror="" auto=true publish="" defines=() pfx="" timestamp="" build="" sign_key="" unsigned=false
winget_id="Ostrane.Tavelin"
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$(from_caller "$2")"; shift 2 ;;
    --url-base) url_base="${2%/}"; shift 2 ;;
    --mirror) mirror="$2"; shift 2 ;;
    --no-auto) auto=false; shift ;;
    --publish) publish="${2%/}"; shift 2 ;;
    --authenticode) pfx="$(from_caller "$2")"; shift 2 ;;
    --timestamp) timestamp="$2"; shift 2 ;;
    --build) build="$(from_caller "$2")"; shift 2 ;;
    --sign-key) sign_key="$(from_caller "$2")"; shift 2 ;;
    --unsigned) unsigned=true; shift ;;
    --winget-id) winget_id="$2"; shift 2 ;;
    -D*) defines+=("$1"); shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "release : option inconnue : $1 (voir --help)" >&2; exit 2 ;;
  esac
done

# winget's rule for an identifier (it also names the manifest's files): two
# to eight parts joined by dots, each of 1 to 32 characters, none of them a
# blank, a control character or one of \ / : * ? " < > |.
if ! python3 - "$winget_id" <<'PY'
import re, sys
part = r'[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}'
sys.exit(0 if len(sys.argv[1]) <= 128 and re.fullmatch(part + r'(\.' + part + r'){1,7}', sys.argv[1]) else 1)
PY
then
  echo "release : identifiant winget invalide : $winget_id (attendu : Editeur.Produit, sans espace ni \\ / : * ? \" < > |)" >&2
  exit 2
fi

if [ -n "$pfx" ]; then
  if [ ! -r "$pfx" ]; then
    echo "release : certificat illisible : $pfx" >&2
    exit 2
  fi
  if [ -z "${TAVELIN_SIGN_PASSWORD+x}" ]; then
    echo "release : TAVELIN_SIGN_PASSWORD n'est pas défini (mot de passe du certificat)" >&2
    exit 2
  fi
  if ! command -v osslsigncode >/dev/null; then
    echo "release : osslsigncode introuvable (installer : scripts/setup.sh)" >&2
    exit 2
  fi
elif [ -n "$timestamp" ]; then
  echo "release : --timestamp va avec --authenticode" >&2
  exit 2
fi

if [ -n "$sign_key" ] && [ ! -r "$sign_key" ]; then
  echo "release : clé de signature illisible : $sign_key" >&2
  exit 2
fi

build="${build:-$root/build/release}"
out="${out:-$build/dist}"

echo "== Construction de Tavelin (Windows, release)"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  ${defines[@]+"${defines[@]}"} >/dev/null
cmake --build "$build" --target Tavelin
# The version is the project's, as the build has it.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
if [ -z "$version" ]; then
  echo "release : version du projet introuvable dans $build/CMakeCache.txt" >&2
  exit 1
fi
echo "version  : $version"

# The keys built into the program decide what it installs: the manifest is
# signed with one of them, or the release says it is not.
keys="$(sed -n 's/^TAVELIN_UPDATE_PUBLIC_KEYS:STRING=//p' "$build/CMakeCache.txt")"
if [ -n "$sign_key" ]; then
  if [ -z "$keys" ]; then
    echo "release : ce programme n'a aucune clé intégrée (TAVELIN_UPDATE_PUBLIC_KEYS) : la signature ne servirait à rien" >&2
    exit 2
  fi
  public="$(openssl pkey -in "$sign_key" -pubout 2>/dev/null)" || {
    echo "release : $sign_key n'est pas une clé privée lisible par openssl" >&2
    exit 2
  }
  matched=false
  IFS=';' read -r -a key_files <<< "$keys"
  for k in "${key_files[@]}"; do
    case "$k" in /*) ;; *) k="$root/$k" ;; esac
    if [ "$(openssl pkey -pubin -in "$k" -pubout 2>/dev/null)" = "$public" ]; then matched=true; fi
  done
  if ! $matched; then
    echo "release : la clé $sign_key ne correspond à aucune clé intégrée au programme ($keys)" >&2
    exit 2
  fi
elif [ -n "$keys" ] && ! $unsigned; then
  echo "release : ce programme n'installe que des versions signées : --sign-key CLE.pem (ou --unsigned)" >&2
  exit 2
fi
dashboard="$(sed -n 's/^TAVELIN_DASHBOARD_URL:STRING=//p' "$build/CMakeCache.txt")"
if [ -n "$publish" ]; then
  url_base="${url_base:-$publish/updates}"
fi
url_base="${url_base:-${dashboard%/}/updates}"

echo "== Paquet"
name="TavelinSetup-$version.zip"
stage="$(mktemp -d "${TMPDIR:-/tmp}/tavelin-release.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
if [ -n "$pfx" ]; then
  # The password goes through a file only this user reads, never on a command line.
  pass_file="$stage/.pass"
  (umask 077 && printf '%s' "$TAVELIN_SIGN_PASSWORD" > "$pass_file")
  sign=(osslsigncode sign -pkcs12 "$pfx" -readpass "$pass_file" -h sha256 -n "Tavelin")
  [ -z "$timestamp" ] || sign+=(-ts "$timestamp")
  "${sign[@]}" -in "$build/bin/Tavelin.exe" -out "$stage/TavelinSetup.exe" >/dev/null
  rm -f "$pass_file"
  signed="signé (Authenticode, SHA-256)"
  [ -z "$timestamp" ] || signed="signé (Authenticode, SHA-256, horodaté par $timestamp)"
else
  cp "$build/bin/Tavelin.exe" "$stage/TavelinSetup.exe"
  signed="NON SIGNÉ : Windows avertira à la première installation (--authenticode CERT.pfx)"
fi
if [ -d "$root/assets" ]; then
  cp -R "$root/assets" "$stage/assets"
fi
mkdir -p "$out"
rm -f "$out/$name"
# No extra attributes; entries in name order.
(cd "$stage" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | TZ=UTC zip -q -X -@ "$out/$name")
sha256="$(sha256sum "$out/$name" | cut -d' ' -f1)"

download="$url_base/$name"
signature=""
if [ -n "$sign_key" ]; then
  signature="$(printf 'tavelin-update-v1\n%s\n%s' "$version" "$sha256" | openssl dgst -sha256 -sign "$sign_key" | base64 -w0)"
fi
manifest="$(python3 - "$version" "$auto" "$download" "$mirror" "$sha256" "${dashboard%/}/info" "$signature" <<'PY'
import json, sys
version, auto, download, mirror, sha256, info, signature = sys.argv[1:]
m = {"version": version, "auto": auto == "true", "download": download}
if mirror:
    m["mirror"] = mirror
m["sha256"] = sha256
m["info_url"] = info
if signature:
    m["signature"] = signature
print(json.dumps(m, ensure_ascii=False, indent=2))
PY
)"
printf '%s\n' "$manifest" > "$out/version.json"

# The winget manifest: the package is a ZIP holding the installer, which
# installs per user; winget runs it with the switches of an unattended
# installation and matches what it installed through the uninstall entry's
# name, publisher and version. The program updates itself: winget upgrades it
# only when asked by name.
rm -rf "$out/winget"
mkdir -p "$out/winget"
python3 - "$out/winget" "$winget_id" "$version" "$download" "$sha256" <<'PY'
import json, os, sys
folder, ident, version, url, sha256 = sys.argv[1:]
MANIFEST_VERSION = "1.6.0"
def q(text):
    # A JSON string is a YAML double-quoted scalar.
    return json.dumps(text, ensure_ascii=False)
def write(name, kind, lines):
    with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as f:
        f.write(f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{MANIFEST_VERSION}.schema.json\n")
        f.write("\n".join(lines) + "\n")
head = [f"PackageIdentifier: {q(ident)}", f"PackageVersion: {q(version)}"]
tail = [f"ManifestVersion: {MANIFEST_VERSION}"]
write(f"{ident}.yaml", "version", head + ["DefaultLocale: fr-FR", "ManifestType: version"] + tail)
write(f"{ident}.installer.yaml", "installer", head + [
    "InstallerType: zip",
    "NestedInstallerType: exe",
    "NestedInstallerFiles:",
    "  - RelativeFilePath: TavelinSetup.exe",
    "Scope: user",
    "InstallModes:",
    "  - silent",
    "  - silentWithProgress",
    "InstallerSwitches:",
    f"  Silent: {q('--install-silent --quiet')}",
    f"  SilentWithProgress: {q('--install-silent --quiet')}",
    "UpgradeBehavior: install",
    "RequireExplicitUpgrade: true",
    "ExpectedReturnCodes:",
    "  - InstallerReturnCode: 1",
    "    ReturnResponse: contactSupport",
    "  - InstallerReturnCode: 2",
    "    ReturnResponse: invalidParameter",
    "AppsAndFeaturesEntries:",
    f"  - DisplayName: {q('Tavelin')}",
    f"    Publisher: {q('Ostrane')}",
    f"    DisplayVersion: {q(version)}",
    f"    ProductCode: {q('Tavelin')}",
    "Installers:",
    "  - Architecture: x64",
    f"    InstallerUrl: {q(url)}",
    f"    InstallerSha256: {q(sha256.upper())}",
    "ManifestType: installer",
] + tail)
write(f"{ident}.locale.fr-FR.yaml", "defaultLocale", head + [
    "PackageLocale: fr-FR",
    f"Publisher: {q('Ostrane')}",
    f"PackageName: {q('Tavelin')}",
    f"License: {q('Propriétaire — usage interne Ostrane')}",
    f"ShortDescription: {q('Rapport quotidien de l’activité avec Claude, envoyé à l’équipe.')}",
    f"Description: {q('Chaque jour, Tavelin lit sur le poste les transcriptions de Cowork et de Claude Code, calcule le temps actif, les tâches et les outils de la veille, et envoie ce rapport au serveur de l’équipe. Il s’installe pour l’utilisateur, sans droits d’administrateur, avec une tâche planifiée quotidienne, et se met à jour lui-même.')}",
    "ManifestType: defaultLocale",
] + tail)
PY

echo "paquet   : $out/$name ($(stat -c %s "$out/$name") octets)"
echo "sha256   : $sha256"
echo "manifeste ($out/version.json) :"
printf '%s\n' "$manifest"
echo "winget   : $out/winget ($winget_id, $version)"

if [ -n "$publish" ]; then
  key="${TAVELIN_ADMIN_KEY:-$(sed -n 's/^TAVELIN_SUPABASE_KEY:STRING=//p' "$build/CMakeCache.txt")}"
  echo "== Publication sur $publish"
  # The package first: a manifest must never name a package that is not there yet.
  curl -fsS -H "apikey: $key" -H "Content-Type: application/zip" --data-binary "@$out/$name" \
    "$publish/_admin/package?name=$name" >/dev/null
  curl -fsS -H "apikey: $key" -H "Content-Type: application/json" --data-binary "@$out/version.json" \
    "$publish/_admin/manifest" >/dev/null
  echo "publié : $publish/version.json et $publish/updates/$name"
fi
echo "programme: $signed"
if [ -n "$sign_key" ]; then
  echo "manifeste: signé avec $(basename "$sign_key")"
elif [ -n "$keys" ]; then
  echo "manifeste: NON SIGNÉ (--unsigned) : les programmes de cette version refuseront de l'installer"
fi
