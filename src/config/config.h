// The built-in configuration, the collaborator's identity file, the folders
// the program knows about itself, the time zone and the program-wide constants.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/json_form.h"
#include "common/tz.h"
#include "config/settings.h"

namespace tavelin::config {

// Defined out of line (version.cpp): its text is then in the program once,
// which lets the update tests make a newer-looking copy of a build.
extern const char* const APP_VERSION;

// The built-in daily objective, in minutes: CONFIG's `min_minutes`, and the
// objective of a report that carries none.
inline constexpr long long DEFAULT_MIN_MINUTES = 120;

// The built-in settings; every record of the program starts as a copy of them.
const settings& CONFIG();

std::filesystem::path app_dir();
std::filesystem::path install_dir();
std::filesystem::path _old_install_dir();

// A fresh copy of CONFIG with the identity of the config.json files laid over it.
settings load_config();
// The identity in a config.json file (UTF-8, with or without a byte-order
// mark): each key's value as text when it is not empty (not "", null, false,
// 0, [] or {}), else ""; other keys count for nothing. No value when the file
// is missing, unreadable, not JSON or not an object.
std::optional<identity> read_identity_file(const std::filesystem::path& file);
// Replaces the identity file with the two keys in their four-line form
// (UTF-8, CR LF, no final line end); "" when done, else why it could not be
// written, in French.
std::string write_identity_file(const std::filesystem::path& file, const identity& who);
// The zone named by the record's `timezone`, or no value.
common::zone_ptr get_tz(const settings& cfg);
// The collaborator's name as reports carry it: "(inconnu)" when none is known.
std::string reported_collaborator(const settings& cfg);
std::string schedule_time_label();
// The display form of an HH:MM start time ("18:30" gives "18 h 30").
std::string time_label(std::string_view text);

}  // namespace tavelin::config
