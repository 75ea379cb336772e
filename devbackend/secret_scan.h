// What the work-file repository refuses to store: private keys and the usual
// API tokens.
#pragma once

#include <string>

namespace tavelin::devbackend {

bool holds_secret(const std::string& content);

}  // namespace tavelin::devbackend
