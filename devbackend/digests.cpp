#include "digests.h"

#include <openssl/evp.h>

namespace tavelin::devbackend {

namespace {

std::string hex(const unsigned char* bytes, unsigned n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

std::string digest(const EVP_MD* md, const std::string& prefix, const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, prefix.data(), prefix.size());
    EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    EVP_MD_CTX_free(ctx);
    return hex(out, n);
}

}  // namespace

std::string blob_sha(const std::string& bytes) {
    return digest(EVP_sha1(), "blob " + std::to_string(bytes.size()) + std::string(1, '\0'), bytes);
}

std::string sha256_hex(const std::string& bytes) { return digest(EVP_sha256(), "", bytes); }

}  // namespace tavelin::devbackend
