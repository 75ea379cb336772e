#include "platform/registry.h"

// Linux has no registry: every write fails and nothing is ever found.
namespace tavelin::platform {

bool registry_write(std::string_view, const std::vector<registry_value>&) { return false; }

std::optional<std::variant<std::string, std::uint32_t>> registry_read(std::string_view, std::string_view) {
    return std::nullopt;
}

bool registry_delete_value(std::string_view, std::string_view) { return false; }

bool registry_delete_key(std::string_view) { return false; }

}  // namespace tavelin::platform
