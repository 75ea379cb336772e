// Secrets that a person pastes into a conversation (keys, tokens, password
// hashes, credentials in URLs, headers and command lines, secret-named
// settings) are masked in every text taken from a transcript before anything
// is built from it, so that none reaches the server, the AI evaluation or the
// e-mails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavelin::transcripts {

// What takes the place of a secret.
inline constexpr std::string_view SECRET_MASK = "[secret masqué]";

// Masks, in place, what the rules recognise (private key blocks, API keys of
// known forms, password hashes, passwords in URLs, bearer tokens,
// authorization, cookie and token headers, values of secret-named settings,
// passwords on command lines), rule after rule over the whole text, and returns the number of secrets
// masked. One pass per rule, each linear in the text, with no backtracking
// and no memory beyond the text's own size.
std::size_t mask_secrets(std::string& text);

}  // namespace tavelin::transcripts
