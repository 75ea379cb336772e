// What a boundary says of the failure it caught: the exception's own text,
// whatever was thrown. Every place that catches everything (a stage of the
// daily run, a menu command or a thread of the tray, a call kept for later)
// describes it here, so that one failure reads the same everywhere.
#pragma once

#include <exception>
#include <string>

namespace tavelin::common {

// Inside a catch block: the description of what is being handled.
std::string current_failure();
// The same of a failure kept for later.
std::string failure_text(const std::exception_ptr& failure);

}  // namespace tavelin::common
