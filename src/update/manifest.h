// The published version manifest, version keys, and the two local records
// that keep updates from running wild: the update attempt record (judged
// once, and the base of the unattended update's anti-loop rule) and the
// refusal record of the tray. Nothing here raises; a missing or unreadable
// record counts as empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"
#include "common/log.h"
#include "config/settings.h"
#include "common/time.h"

namespace tavelin::update {

inline constexpr int MANIFEST_TIMEOUT_S = 20;
// The whole fetch, however slowly the manifest arrives; and its largest size:
// a manifest is a few hundred bytes.
inline constexpr int MANIFEST_DEADLINE_S = 60;
inline constexpr std::size_t MANIFEST_MAX_BYTES = 1u << 20;
inline constexpr const char* USER_AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavelin";
// An attempt is judged no sooner than this after it was recorded.
inline constexpr int OUTCOME_GUARD_MINUTES = 5;
// An attempt's `at` or a refusal's `until` further ahead than this counts as
// no record (a refusal lasts 24 hours from the moment it is made).
inline constexpr int RECORD_AHEAD_HOURS = 24;
inline constexpr double SNOOZE_HOURS = 24;

// The version key: the dot-separated pieces of the value's text form, each a
// whole number (optional sign, decimal digits, white space around) or 0.
// Keys compare element by element; a leading part is the smaller.
std::vector<long long> _ver_tuple(const json& value);

// The manifest as published at the record's `version_url` (any JSON value),
// or no value when it cannot be had; nothing is logged.
std::optional<json> fetch_latest_version(const config::settings& cfg);

// What a manifest's `signature` signs: "tavelin-update-v1\n", its version's
// trimmed text, "\n", its sha256's trimmed text in lower case.
std::string _signed_text(const json& manifest);
// r then s (32 bytes each) of a DER ECDSA P-256 signature; no value for
// anything that is not exactly one, trailing bytes included.
std::optional<std::string> _der_signature_rs(std::string_view der);
// Whether the manifest's `signature` (Base64 of the DER signature) verifies
// with one of the keys (P-256 points, x then y).
bool _signed_by(const json& manifest, const std::vector<std::string>& keys);
// Whether the published version may be installed: a program built with the
// team's keys takes only a manifest signed by one of them; one built without
// keys (development) takes any.
bool manifest_trusted(const json& manifest);
// The manifest's `version`, trimmed, when it is empty or a plain version
// text (at most 32 letters, digits, ".", "-" and "+": 2.28.0, 2.29.0-beta);
// no value for anything else, which is never recorded, logged or shown.
inline constexpr std::size_t MAX_VERSION_CHARS = 32;
std::optional<std::string> published_version(const json& manifest);

std::filesystem::path _update_attempt_path();
// The attempt record, or an empty object (also for a record dated more than
// RECORD_AHEAD_HOURS ahead).
json _update_attempt_read();
// Records a new attempt at `version` ("auto" or "manuel"), replacing any other.
void _update_attempt_write(const json& version, std::string_view origine);

using notify_fn = std::function<void(const std::string&)>;
// Judges, once, whether the last attempt reached its version: true when it
// did, false when not (with the ATTENTION line and the notification), no
// value when there is nothing to judge yet.
std::optional<bool> update_outcome_check(const common::log_fn& log = {}, const notify_fn& notify = {});

// A date-time of a record (`at`, `until`), or no value when it is no text or
// does not parse; "Z" is read as UTC.
std::optional<common::date_time> _parse_record_time(const json& value);
// Microseconds from `t` to now: on the machine's wall clock for a reading
// without an offset, between instants for one with an offset.
std::int64_t _elapsed_us(const common::date_time& t);

std::filesystem::path _snooze_path();
// True while that version is refused (never for a refusal dated more than
// RECORD_AHEAD_HOURS ahead).
bool update_snoozed(const json& version);
void snooze_update(const json& version, double hours = SNOOZE_HOURS);

}  // namespace tavelin::update
