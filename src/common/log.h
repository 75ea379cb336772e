// The log callback every stage of a run writes through: one message line per
// call. An empty callback means "write nothing".
#pragma once

#include <functional>
#include <string>

namespace tavelin::common {

using log_fn = std::function<void(const std::string&)>;

// Writes the line when there is a callback.
inline void log_line(const log_fn& log, const std::string& line) {
    if (log) log(line);
}

}  // namespace tavelin::common
