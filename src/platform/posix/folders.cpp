#include "platform/folders.h"

#include <unistd.h>

#include "platform/env.h"

namespace tavelin::platform {

std::optional<std::string> profile_env(std::string_view name) {
    if (auto v = get_env(name)) return v;
    if (name == "USERPROFILE") return get_env("HOME");
    if (name == "TEMP" || name == "TMP") {
        auto t = get_env("TMPDIR");
        return t ? t : std::optional<std::string>("/tmp");
    }
    if (name == "USERNAME") return get_env("USER");
    if (name == "COMPUTERNAME") {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0 && host[0]) return std::string(host);
    }
    return std::nullopt;
}

// The account's full name would be in the password database's comment field,
// whose form varies; the user name serves instead.
std::optional<std::string> account_display_name() { return std::nullopt; }

}  // namespace tavelin::platform
