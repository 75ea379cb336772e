#include "platform/digest.h"

#include <windows.h>
// After windows.h: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavelin::platform {

namespace {

bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

struct digest::state {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> object;  // the hash object's memory, owned by us
    ULONG length = 0;
    ~state() {
        if (hash) BCryptDestroyHash(hash);
        if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    }
};

digest::digest(digest_kind kind) : state_(std::make_unique<state>()) {
    state& s = *state_;
    const wchar_t* name = kind == digest_kind::sha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
    ULONG object_size = 0, got = 0;
    if (!ok(BCryptOpenAlgorithmProvider(&s.alg, name, nullptr, 0)) ||
        !ok(BCryptGetProperty(s.alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size),
                              sizeof object_size, &got, 0)) ||
        !ok(BCryptGetProperty(s.alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&s.length), sizeof s.length,
                              &got, 0)))
        throw std::runtime_error("digest: initialisation impossible");
    s.object.resize(object_size);
    if (!ok(BCryptCreateHash(s.alg, &s.hash, s.object.data(), object_size, nullptr, 0, 0)))
        throw std::runtime_error("digest: initialisation impossible");
}

digest::~digest() = default;

void digest::update(const void* data, std::size_t size) {
    // BCryptHashData takes a ULONG: a larger block goes in pieces.
    auto* p = static_cast<const UCHAR*>(data);
    while (size > 0) {
        ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (!ok(BCryptHashData(state_->hash, const_cast<PUCHAR>(p), piece, 0)))
            throw std::runtime_error("digest: echec du calcul");
        p += piece;
        size -= piece;
    }
}

std::string digest::hex() {
    std::vector<UCHAR> out(state_->length);
    if (!ok(BCryptFinishHash(state_->hash, out.data(), state_->length, 0)))
        throw std::runtime_error("digest: echec du calcul");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(out.size() * 2);
    for (UCHAR b : out) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0f];
    }
    return hex;
}

bool ecdsa_p256_verify(std::string_view point, std::string_view message, std::string_view signature) {
    if (point.size() != 64 || signature.size() != 64) return false;
    std::string hex;
    try {
        digest d(digest_kind::sha256);
        d.update(message.data(), message.size());
        hex = d.hex();
    } catch (const std::exception&) {
        return false;
    }
    UCHAR hash[32];
    for (std::size_t i = 0; i < 32; ++i) hash[i] = static_cast<UCHAR>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    // The public blob: its header, then x and y.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    auto* header = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
    header->dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header->cbKey = 32;
    std::copy(point.begin(), point.end(), blob.begin() + sizeof(BCRYPT_ECCKEY_BLOB));
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    bool valid = false;
    if (ok(BCryptOpenAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) &&
        ok(BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(), static_cast<ULONG>(blob.size()), 0))) {
        std::vector<UCHAR> sig(signature.begin(), signature.end());
        valid = BCryptVerifySignature(key, nullptr, hash, sizeof hash, sig.data(), static_cast<ULONG>(sig.size()), 0) == 0;
    }
    if (key) BCryptDestroyKey(key);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    return valid;
}

}  // namespace tavelin::platform
