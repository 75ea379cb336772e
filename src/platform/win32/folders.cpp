#include "platform/folders.h"

#include "platform/env.h"

namespace tavelin::platform {

std::optional<std::string> profile_env(std::string_view name) { return get_env(name); }

}  // namespace tavelin::platform
