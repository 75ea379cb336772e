/*
 * Looks for private key endings and token prefixes in raw file content, by plain text search
 * without decoding.
 */
#include "secret_scan.h"

#include "common/text.h"

namespace tavelin::devbackend {

namespace {

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `prefix` at a word start followed by at least `run` letters or digits.
bool has_token(const std::string& content, const std::string& prefix, std::size_t run) {
    for (std::size_t at = content.find(prefix); at != std::string::npos; at = content.find(prefix, at + 1)) {
        // The prefix must start a word: the "sk-" inside "task-" is skipped because a letter
        // precedes it. The search then resumes one character further.
        if (at > 0 && (is_alnum(content[at - 1]) || content[at - 1] == '_')) continue;
        std::size_t n = 0;
        while (at + prefix.size() + n < content.size() && is_alnum(content[at + prefix.size() + n])) ++n;
        if (n >= run) return true;
    }
    return false;
}

}  // namespace

// The required lengths keep a bare prefix, as in documentation, from counting as a secret.
bool holds_secret(const std::string& content) {
    return common::contains(content, "PRIVATE KEY-----") || has_token(content, "AKIA", 16) ||
           has_token(content, "ghp_", 36) || has_token(content, "github_pat_", 40) ||
           has_token(content, "xoxb-", 10) || has_token(content, "xoxp-", 10) || has_token(content, "sk-", 32);
}

}  // namespace tavelin::devbackend
