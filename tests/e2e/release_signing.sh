#!/usr/bin/env bash
# A signed release: a throw-away code-signing certificate made here signs the
# program that scripts/release.sh packs (from the Windows build already made);
# osslsigncode, trusting that certificate's authority, accepts the program
# taken out of the package, and refuses it once one byte is changed. Without
# --authenticode the script says in its last line that the program is not
# signed. Each release's winget manifest is read back and checked
# (winget_manifest.py), under the default identifier and another one; an
# identifier winget would refuse stops the script before it builds.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# An authority, and a code-signing certificate it issues, as a PKCS#12 file.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Autorite de test Tavelin" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Ostrane/O=Ostrane" -keyout sign.key -out sign.csr 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning" > sign.ext
openssl x509 -req -days 2 -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -extfile sign.ext \
  -out sign.pem 2>/dev/null
openssl pkcs12 -export -inkey sign.key -in sign.pem -certfile ca.pem -out sign.pfx -passout pass:"mot de passe" 2>/dev/null

release() {
  "$root/scripts/release.sh" --build "$root/build/windows" --out "$work/$1" "${@:2}" > "$work/$1.out" 2>&1 || {
    cat "$work/$1.out" >&2
    echo "release : échec de scripts/release.sh ${*:2}" >&2
    return 1
  }
}

TAVELIN_SIGN_PASSWORD="mot de passe" release signe --authenticode "$work/sign.pfx"
zip="$(ls signe/TavelinSetup-*.zip)"
# The manifest's digest is the signed package's.
python3 - "$zip" signe/version.json <<'PY'
import hashlib, json, sys
z, m = sys.argv[1:]
sys.exit(0 if json.load(open(m))["sha256"] == hashlib.sha256(open(z, "rb").read()).hexdigest()
         else "release : le manifeste ne nomme pas le paquet signé")
PY
unzip -q "$zip" TavelinSetup.exe -d signe/contenu
program=signe/contenu/TavelinSetup.exe
osslsigncode verify -CAfile ca.pem -in "$program" > verify.out 2>&1 || {
  cat verify.out >&2
  echo "signature : osslsigncode refuse le programme signé" >&2
  exit 1
}
python3 "$root/tests/e2e/winget_manifest.py" signe Ostrane.Tavelin
grep -q "Message digest algorithm *: SHA256" verify.out || { echo "signature : le condensé n'est pas SHA-256" >&2; exit 1; }
tail -n 2 signe.out | grep -q "programme: signé" || { echo "release : la dernière ligne ne dit pas « signé »" >&2; exit 1; }

# One byte changed in the middle of the program: refused.
cp "$program" altere.exe
size=$(stat -c %s altere.exe)
printf '\x5a' | dd of=altere.exe bs=1 seek=$((size / 2)) conv=notrunc status=none
if cmp -s "$program" altere.exe; then
  printf '\x5b' | dd of=altere.exe bs=1 seek=$((size / 2)) conv=notrunc status=none
fi
if osslsigncode verify -CAfile ca.pem -in altere.exe > altere.out 2>&1; then
  echo "signature : un programme modifié est accepté" >&2
  exit 1
fi

# Without the option: unsigned, and said so last.
release nu --winget-id Equipe.Outil-Interne
python3 "$root/tests/e2e/winget_manifest.py" nu Equipe.Outil-Interne
if "$root/scripts/release.sh" --winget-id "Ostrane Tavelin" > refuse.out 2>&1 || ! grep -q "identifiant winget invalide" refuse.out; then
  cat refuse.out >&2
  echo "release : un identifiant winget invalide est accepté" >&2
  exit 1
fi
tail -n 2 nu.out | grep -q "programme: NON SIGNÉ" || { echo "release : la dernière ligne ne dit pas « NON SIGNÉ »" >&2; exit 1; }
unzip -q nu/TavelinSetup-*.zip TavelinSetup.exe -d nu/contenu
if osslsigncode verify -CAfile ca.pem -in nu/contenu/TavelinSetup.exe > nu.verify 2>&1; then
  echo "signature : un programme non signé est accepté" >&2
  exit 1
fi
echo "signature : le programme signé est accepté, modifié d'un octet ou non signé il est refusé."
echo "winget : les manifestes des deux versions suivent les règles du schéma 1.6.0 et nomment leur paquet."
