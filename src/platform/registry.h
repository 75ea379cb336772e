// The per-user registry (HKEY_CURRENT_USER): keys given as paths below it
// ("Software\\Microsoft\\...").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavelin::platform {

// A value to write: text (REG_SZ) or a 32-bit number (REG_DWORD).
struct registry_value {
    std::string name;
    std::variant<std::string, std::uint32_t> data;
};

// Creates the key when it is missing (opens it otherwise) and writes the
// values in their order, stopping at the first that fails; values already
// written stay. Other values of the key are left alone. False on any failure.
bool registry_write(std::string_view key, const std::vector<registry_value>& values);

// A value of the key: text for REG_SZ and REG_EXPAND_SZ (unexpanded), a
// number for REG_DWORD; no value when the key or value is missing, of another
// type, or cannot be read.
std::optional<std::variant<std::string, std::uint32_t>> registry_read(std::string_view key, std::string_view name);

// Deletes one value of the key; false when it was not there or cannot be deleted.
bool registry_delete_value(std::string_view key, std::string_view name);

// Deletes the key with its values and any keys below it; false when it was
// not there or cannot be deleted.
bool registry_delete_key(std::string_view key);

}  // namespace tavelin::platform
