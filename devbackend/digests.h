// The fingerprints the backend gives: git's blob fingerprint of a file and
// the SHA-256 of an update package.
#pragma once

#include <string>

namespace tavelin::devbackend {

// The git blob fingerprint of some bytes.
std::string blob_sha(const std::string& bytes);
std::string sha256_hex(const std::string& bytes);

}  // namespace tavelin::devbackend
