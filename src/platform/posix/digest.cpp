/*
 * Hashes data piece by piece with OpenSSL and checks ECDSA P-256 signatures over SHA-256. A digest
 * is initialised by its constructor, fed by update and closed by hex, and throws when OpenSSL
 * fails. The signature check keeps no state and answers false for a malformed input as well as for
 * a failed call.
 */
#include "platform/digest.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>

#include <stdexcept>

namespace tavelin::platform {

struct digest::state {
    EVP_MD_CTX* ctx = nullptr;
    ~state() { EVP_MD_CTX_free(ctx); }
};

digest::digest(digest_kind kind) : state_(std::make_unique<state>()) {
    state_->ctx = EVP_MD_CTX_new();
    const EVP_MD* md = kind == digest_kind::sha1 ? EVP_sha1() : EVP_sha256();
    // On a throw the already built state_ member is destroyed, which frees the context.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, md, nullptr) != 1)
        throw std::runtime_error("digest: initialisation impossible");
}

digest::~digest() = default;

void digest::update(const void* data, std::size_t size) {
    // An empty piece changes nothing, so its data pointer is never looked at.
    if (size == 0) return;
    if (EVP_DigestUpdate(state_->ctx, data, size) != 1) throw std::runtime_error("digest: echec du calcul");
}

// Finalising ends the computation: call this once, after the last update.
std::string digest::hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(state_->ctx, out, &len) != 1) throw std::runtime_error("digest: echec du calcul");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High half first, so the byte 0xa7 becomes "a7".
        hex += digits[out[i] >> 4];
        hex += digits[out[i] & 0x0f];
    }
    return hex;
}

bool ecdsa_p256_verify(std::string_view point, std::string_view message, std::string_view signature) {
    // Both are raw pairs of 32-byte numbers: x then y for the point, r then s for the signature.
    if (point.size() != 64 || signature.size() != 64) return false;
    // The key from its uncompressed point.
    unsigned char encoded[65];
    // 0x04 marks an uncompressed point, which makes 65 bytes with the two coordinates.
    encoded[0] = 0x04;
    std::copy(point.begin(), point.end(), encoded + 1);
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    bool made = from && EVP_PKEY_fromdata_init(from) == 1 && EVP_PKEY_fromdata(from, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(from);
    if (!made) return false;
    // The signature as OpenSSL reads it: DER of (r, s).
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // BN_bin2bn reads big-endian bytes, leading zeros included.
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()) + 32, 32, nullptr);
    bool valid = false;
    if (sig && r && s && ECDSA_SIG_set0(sig, r, s) == 1) {
        // Cleared so that the BN_free calls below do nothing; without this, r and s would be freed
        // twice.
        r = s = nullptr;  // the signature owns them now
        unsigned char* der = nullptr;
        // With a null der, OpenSSL allocates the buffer itself, hence the OPENSSL_free.
        int der_len = i2d_ECDSA_SIG(sig, &der);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The message is passed unhashed: EVP_DigestVerify applies SHA-256 itself. Only 1 means a
        // match; 0 and negative results both count as invalid.
        valid = der_len > 0 && ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                EVP_DigestVerify(ctx, der, static_cast<std::size_t>(der_len),
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
        EVP_MD_CTX_free(ctx);
        OPENSSL_free(der);
    }
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    EVP_PKEY_free(key);
    return valid;
}

}  // namespace tavelin::platform
