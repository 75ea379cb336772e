#include "install/identity.h"

#include "common/text.h"
#include "platform/folders.h"

namespace tavelin::install {

std::string default_name() {
    auto user = platform::profile_env("USERNAME");
    if (!user || user->empty()) user = platform::profile_env("USER");
    std::string name = user.value_or("");
    name = common::replace_all(common::replace_all(name, ".", " "), "_", " ");
    return common::title_case(common::trim(name));
}

// No form in this version: the installer goes on with its defaults.
std::optional<json> ask_identity(const std::string&, const std::string&) { return std::nullopt; }

}  // namespace tavelin::install
