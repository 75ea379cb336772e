// SHA-1 and SHA-256 of data fed in blocks of any size.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavelin::platform {

enum class digest_kind { sha1, sha256 };

// One running digest: feed it with update(), as many times and in blocks as
// large as convenient, then read hex() once at the end. Throws
// std::runtime_error when the system's hashing service fails.
class digest {
public:
    explicit digest(digest_kind kind);
    ~digest();
    digest(const digest&) = delete;
    digest& operator=(const digest&) = delete;
    void update(const void* data, std::size_t size);
    std::string hex();  // lower-case hexadecimal; call once, at the end

private:
    struct state;
    std::unique_ptr<state> state_;
};

// Whether `signature` (r then s, 32 bytes each, big-endian) is an ECDSA
// signature, by the P-256 key whose point is `point` (x then y, 32 bytes
// each), of the SHA-256 of `message`. False for anything malformed.
bool ecdsa_p256_verify(std::string_view point, std::string_view message, std::string_view signature);

}  // namespace tavelin::platform
