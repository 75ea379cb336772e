// Texts to and from other forms: whole numbers, UTF-16 at the Windows edges,
// and paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavelin::common {

// A whole number written in decimal, as the configuration and the server
// write them: surrounding white space, an optional sign, digits (single
// underscores between digits allowed). No value for anything else.
std::optional<long long> parse_int(std::string_view s);

// UTF-16 at the Windows edges.
std::u16string to_utf16(std::string_view s);
std::string from_utf16(std::u16string_view s);

// Paths: UTF-8 text in, UTF-8 text out, whatever the platform's native form.
std::filesystem::path u8path(std::string_view s);
std::string path_text(const std::filesystem::path& p);

}  // namespace tavelin::common
