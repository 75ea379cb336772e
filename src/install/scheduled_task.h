// The daily scheduled task: its definition in the Task Scheduler's XML form,
// and the schtasks runs that register, delete and re-time it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/json_form.h"
#include "common/time.h"
#include "config/settings.h"
#include "platform/process.h"

namespace tavelin::install {

// The start time written into a new task: the record's `schedule_time` when
// it is a text of exactly five characters, else "07:00".
std::string task_start_time(const config::settings& cfg);

// The task definition as text, lines ending in CR LF: runs `exe --run` daily
// from `day` at the start time.
std::string task_definition(const std::filesystem::path& exe, common::civil_day day, const std::string& start_time);

// The bytes of the task.xml file: UTF-16 little-endian with a byte-order mark.
std::string utf16le_file(std::string_view text);

// Runs schtasks.exe of the system folder with the arguments, waiting for it.
// Throws platform::process_error when it cannot be started.
platform::process_output run_schtasks(const std::vector<std::string>& args);

// Re-aligns the task's start time with the built-in schedule; every outcome
// is ignored.
void ensure_schedule_time();

}  // namespace tavelin::install
