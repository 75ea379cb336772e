// Shared helpers of the unit tests: throw-away folders and environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/convert.h"
#include "common/json_form.h"
#include "common/text.h"
#include "platform/env.h"
#include "platform/http.h"

namespace tavelin::testing_support {

// What the tests ask of the local backend's admin routes, whose lists of
// recorded requests may pass the cap of the program's own answers.
inline constexpr platform::http_bounds ADMIN_BOUNDS = {10, 120, std::size_t(1) << 30};

// A fresh folder under the system's temporary folder, removed afterwards.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view rel) const { return path_ / common::u8path(rel); }

private:
    std::filesystem::path path_;
};

// Sets (or removes) an environment variable for the lifetime of the object.
class env_override {
public:
    env_override(std::string name, std::optional<std::string> value);
    ~env_override();
    env_override(const env_override&) = delete;
    env_override& operator=(const env_override&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

void write_text(const std::filesystem::path& p, std::string_view content);
// Makes a symbolic link (to a folder or a file); "" when made, else why not.
std::string make_symlink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder);
std::string read_text(const std::filesystem::path& p);
std::filesystem::path fixtures_dir();

// The messages of a run log: each line without its time stamp; the lines a
// message continues on have none.
std::vector<std::string> log_messages(std::string_view log);
// '*' in the pattern matches any run of characters.
bool matches(std::string_view pattern, std::string_view text);
// The patterns that match no message after the one the pattern before them
// matched: empty when every pattern matches a message, in this order.
std::vector<std::string> absent_in_order(const std::vector<std::string>& messages,
                                         const std::vector<std::string>& patterns);

// Arrays nested `depth` deep, the innermost empty: "[[[]]]" for 3. Deep
// enough, such a value once exhausted the stack of whatever wrote it.
std::string nested_arrays(std::size_t depth);
inline constexpr std::size_t VERY_DEEP = 100'000;

}  // namespace tavelin::testing_support
