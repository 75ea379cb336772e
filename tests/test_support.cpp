#include "test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>

#include "common/convert.h"
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavelin::testing_support {

temp_dir::temp_dir() {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("tavelin-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

temp_dir::~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

env_override::env_override(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(platform::get_env(name_)) {
    platform::set_env(name_, value);
}

env_override::~env_override() { platform::set_env(name_, previous_); }

void write_text(const std::filesystem::path& p, std::string_view content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string make_symlink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
#ifdef _WIN32
    // The C++ library of this build makes no links: the system call does,
    // without rights where developer mode allows it.
    DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* ALLOW_UNPRIVILEGED_CREATE */;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
        return "CreateSymbolicLinkW : erreur " + std::to_string(GetLastError());
    // Wine answers success and makes nothing: only a link that is there counts.
    DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return "CreateSymbolicLinkW n'a fait aucun lien";
    return "";
#else
    std::error_code ec;
    if (folder)
        std::filesystem::create_directory_symlink(target, link, ec);
    else
        std::filesystem::create_symlink(target, link, ec);
    return ec ? ec.message() : "";
#endif
}

std::string read_text(const std::filesystem::path& p) { return platform::read_file(p).value_or(""); }

std::filesystem::path fixtures_dir() { return common::u8path(TAVELIN_FIXTURES_DIR); }

std::vector<std::string> log_messages(std::string_view log) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        std::string line(log.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool stamped = line.size() >= 21 && line[4] == '-' && line[10] == ' ' && line[13] == ':' && line.substr(19, 2) == "  ";
        out.push_back(stamped ? line.substr(21) : line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

bool matches(std::string_view pattern, std::string_view text) {
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) return pattern == text;
    if (text.substr(0, star) != pattern.substr(0, star)) return false;
    std::string_view rest = pattern.substr(star + 1);
    for (std::size_t i = star; i <= text.size(); ++i)
        if (matches(rest, text.substr(i))) return true;
    return false;
}

std::vector<std::string> absent_in_order(const std::vector<std::string>& messages,
                                         const std::vector<std::string>& patterns) {
    std::vector<std::string> absent;
    std::size_t at = 0;
    for (const auto& pattern : patterns) {
        while (at < messages.size() && !matches(pattern, messages[at])) ++at;
        if (at < messages.size())
            ++at;
        else
            absent.push_back(pattern);
    }
    return absent;
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace tavelin::testing_support
