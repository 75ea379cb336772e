#include "platform/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tavelin::platform {

struct digest::state {
    EVP_MD_CTX* ctx = nullptr;
    ~state() { EVP_MD_CTX_free(ctx); }
};

digest::digest(digest_kind kind) : state_(std::make_unique<state>()) {
    state_->ctx = EVP_MD_CTX_new();
    const EVP_MD* md = kind == digest_kind::sha1 ? EVP_sha1() : EVP_sha256();
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, md, nullptr) != 1)
        throw std::runtime_error("digest: initialisation impossible");
}

digest::~digest() = default;

void digest::update(const void* data, std::size_t size) {
    if (size == 0) return;
    if (EVP_DigestUpdate(state_->ctx, data, size) != 1) throw std::runtime_error("digest: echec du calcul");
}

std::string digest::hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(state_->ctx, out, &len) != 1) throw std::runtime_error("digest: echec du calcul");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        hex += digits[out[i] >> 4];
        hex += digits[out[i] & 0x0f];
    }
    return hex;
}

}  // namespace tavelin::platform
