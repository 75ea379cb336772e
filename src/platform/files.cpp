// The whole-file forms, over the opening functions of this system's body.
#include "platform/files.h"

#include <fstream>
#include <random>
#include <system_error>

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

bool write_file_atomic(const std::filesystem::path& path, std::string_view content) {
    std::error_code ec;
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::filesystem::path tmp = path;
    tmp += ".tmp" + std::to_string(rng() % 1000000000ULL);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace tavelin::platform
