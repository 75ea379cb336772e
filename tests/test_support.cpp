#include "test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>

#include "platform/files.h"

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

std::string read_text(const std::filesystem::path& p) { return platform::read_file(p).value_or(""); }

std::filesystem::path fixtures_dir() { return common::u8path(TAVELIN_FIXTURES_DIR); }

}  // namespace tavelin::testing_support
