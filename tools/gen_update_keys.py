#!/usr/bin/env python3
"""Writes the header of the public keys that may sign a version manifest,
from PEM files of ECDSA P-256 public keys (SubjectPublicKeyInfo, as
`openssl ec -pubout` writes them). Each key is kept as its point: x then y,
32 bytes each. The header is rewritten only when it changes. A file that
cannot be read, or that is not such a key, ends the script with a message on
the error output and the status 1.

    tools/gen_update_keys.py OUT.h [KEY.pem ...]
"""
import base64
import binascii
import os
import sys

# The DER of a P-256 public key up to its point: SEQUENCE { SEQUENCE { OID
# id-ecPublicKey, OID prime256v1 }, BIT STRING { 0x00, 0x04 (uncompressed) ...
SPKI_P256_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200" "04")


def point_of(path):
    try:
        with open(path, encoding="ascii") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        sys.exit(f"{path} : illisible ({e})")
    begin, end = "-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----"
    if text.count(begin) != 1 or end not in text.split(begin, 1)[1]:
        sys.exit(f"{path} : pas une clé publique PEM (-----BEGIN PUBLIC KEY-----)")
    body = text.split(begin, 1)[1].split(end, 1)[0]
    try:
        der = base64.b64decode("".join(body.split()), validate=True)
    except binascii.Error:
        sys.exit(f"{path} : Base64 invalide dans la clé PEM")
    if len(der) != len(SPKI_P256_PREFIX) + 64 or not der.startswith(SPKI_P256_PREFIX):
        sys.exit(f"{path} : pas une clé publique ECDSA P-256 (prime256v1) au point non compressé")
    return der[len(SPKI_P256_PREFIX):]


def main():
    if len(sys.argv) < 2:
        sys.exit("usage : gen_update_keys.py SORTIE.h [CLE.pem ...]")
    out, paths = sys.argv[1], sys.argv[2:]
    points = [point_of(p) for p in paths]
    rows = ",\n".join("    {{" + ", ".join(f"0x{b:02x}" for b in p) + "}}" for p in points)
    text = (
        "// The public keys that may sign a version manifest (TAVELIN_UPDATE_PUBLIC_KEYS),\n"
        "// each as its P-256 point, x then y. Written by tools/gen_update_keys.py.\n"
        "#pragma once\n\n#include <array>\n\nnamespace tavelin::build {\n"
        f"inline constexpr std::array<std::array<unsigned char, 64>, {len(points)}> update_public_keys = {{{{\n"
        + (rows + "\n" if rows else "")
        + "}};\n}  // namespace tavelin::build\n"
    )
    try:
        with open(out, encoding="ascii") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(out, "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()
