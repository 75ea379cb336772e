// The process and its environment: variables, the running executable, the
// command line, the standard output.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavelin::platform {

// The variable's value in UTF-8; no value when it is not set.
std::optional<std::string> get_env(std::string_view name);
// Sets (or, with no value, removes) a variable of this process.
void set_env(std::string_view name, const std::optional<std::string>& value);

std::filesystem::path executable_path();

// The command line's arguments in UTF-8, without the program name.
std::vector<std::string> command_line(int argc, char** argv);

// Writes UTF-8 text to the standard output and flushes it; false when the
// process has none or the text cannot be written.
bool write_stdout(std::string_view text);
bool write_stderr(std::string_view text);

// The line end of text files on this system ("\r\n" on Windows).
const char* line_end();

}  // namespace tavelin::platform
