#include "platform/files.h"

namespace tavelin::platform {

std::FILE* open_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

std::FILE* open_for_appending(const std::filesystem::path& path) { return std::fopen(path.c_str(), "ab"); }

}  // namespace tavelin::platform
