// Reading whole files, over the opening function of this system's body.
#include "platform/files.h"

namespace tavelin::platform {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    file_ptr f = open_for_reading(path);
    if (!f) return std::nullopt;
    std::string content;
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) content.append(buf, got);
    if (std::ferror(f.get())) return std::nullopt;
    return content;
}

std::optional<json> read_json_file(const std::filesystem::path& path, bool allow_bom) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    return common::parse_json(*text, allow_bom);
}

}  // namespace tavelin::platform
