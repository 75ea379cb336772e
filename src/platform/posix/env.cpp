/*
 * Gives access to the process's surroundings: environment variables, its own path, its arguments
 * and its standard streams.
 */
#include "platform/env.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavelin::platform {

std::optional<std::string> get_env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    // A variable set to nothing gives an empty string, distinct from no value.
    return std::string(v);
}

// No value removes the variable; an existing one is overwritten.
void set_env(std::string_view name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(std::string(name).c_str(), value->c_str(), 1);
    else
        ::unsetenv(std::string(name).c_str());
}

std::filesystem::path executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty path, not an exception.
    return ec ? std::filesystem::path() : p;
}

std::vector<std::string> command_line(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to skip the program's name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

namespace {

bool write_stream(std::FILE* f, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) return false;
    // Flushed at once, so that an error held back by buffering is reported to this caller.
    return std::fflush(f) == 0;
}

}  // namespace

bool write_stdout(std::string_view text) { return write_stream(stdout, text); }
bool write_stderr(std::string_view text) { return write_stream(stderr, text); }

const char* line_end() { return "\n"; }

}  // namespace tavelin::platform
