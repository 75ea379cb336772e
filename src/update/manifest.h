// The published version manifest, read once into a typed record right after
// it arrives: every member the program uses, and whether the team signed it.
// Nothing else of the program reads the manifest's JSON. And the version
// key, by which versions are compared.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/json_form.h"
#include "config/settings.h"
#include "update/signature.h"

namespace tavelin::update {

inline constexpr int MANIFEST_TIMEOUT_S = 20;
// The whole fetch, however slowly the manifest arrives; and its largest size:
// a manifest is a few hundred bytes.
inline constexpr int MANIFEST_DEADLINE_S = 60;
inline constexpr std::size_t MANIFEST_MAX_BYTES = 1u << 20;
inline constexpr const char* USER_AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavelin";
// A plain version text: at most 32 letters, digits, ".", "-" and "+".
inline constexpr std::size_t MAX_VERSION_CHARS = 32;

// One address of the package, with the name the log lines give it.
struct package_source {
    std::string name;  // "download" or "mirror"
    std::string url;
};

// What the program takes from a manifest. Only `version` and `sha256` are
// covered by the team's signature: the rest is the host's word.
struct version_manifest {
    // `version`, trimmed (a value of another JSON type by its text form).
    std::string version;
    // Whether `version` is a plain version text (2.28.0, 2.29.0-beta; empty
    // too): anything else is never recorded, offered or shown as it stands.
    bool plain_version = false;
    // `auto`: false (or any empty or false value) keeps daily runs from
    // installing it; missing counts as true.
    bool automatic = true;
    // `download` then `mirror`, each a non-empty text, trimmed, listed once.
    std::vector<package_source> sources;
    // `sha256`, trimmed and in lower case; "" when missing.
    std::string sha256;
    // `info_url`, trimmed; "" when missing.
    std::string info_url;
    // Whether its `signature` verifies with one of the keys it was read with.
    bool signed_by_team = false;
};

// The record of a manifest, its signature checked against `keys`; no value
// for one that is not a JSON object, or is empty.
std::optional<version_manifest> read_manifest(const json& manifest, const std::vector<std::string>& keys = team_keys());

// The manifest published at the record's `version_url`, read; no value when
// it cannot be had or is no manifest. Nothing is logged.
std::optional<version_manifest> fetch_latest_version(const config::settings& cfg);

// The version as a log line or a box shows it: its start, with control and
// format characters escaped (it may be anything the host sent).
std::string shown_version(const version_manifest& manifest);

// The version key: the dot-separated pieces of the value's text form, each a
// whole number (optional sign, decimal digits, white space around) or 0.
// Keys compare element by element; a leading part is the smaller.
std::vector<long long> _ver_tuple(const json& value);

}  // namespace tavelin::update
