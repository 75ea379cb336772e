// Reading whole files, over the opening function of this system's body, and
// replacing them, over its one-step replacement.
#include "platform/files.h"

#include <random>

#include "common/convert.h"
#include "platform/file_replace.h"

namespace tavelin::platform {

namespace {

std::string random_suffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(rng() % 1000000000ULL);
}

}  // namespace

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

void write_file_atomic(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::path tmp = path;
    tmp += ".tmp" + random_suffix();
    std::string why = file_replace::replace_through(tmp, path, content, true);
    if (!why.empty()) throw file_error(common::path_text(path) + " : écriture impossible (" + why + ")");
}

std::string write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    // A hidden name ending in .tmp: neither the push nor a reader of the
    // tree takes it for a file of the tree if a kill leaves it there.
    std::filesystem::path name = ".";
    name += path.filename();
    name += ".";
    name += random_suffix();
    name += ".tmp";
    return file_replace::replace_through(path.parent_path() / name, path, bytes, false);
}

}  // namespace tavelin::platform
