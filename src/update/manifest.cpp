/*
 * Fetches the version manifest, turns its JSON into a typed record and builds the numeric keys by
 * which versions compare. The fetch checks status and encoding, parses the body and hands it to
 * the reader, which normalises the members before checking the signature. A failed download and an
 * unreadable body both end as no value, so callers cannot tell them apart.
 */
#include "update/manifest.h"

#include <algorithm>
#include <limits>

#include "common/text.h"
#include "common/text_case.h"
#include "common/time.h"
#include "platform/clock.h"
#include "platform/http.h"

namespace tavelin::update {

namespace {

// A whole piece of a version: optional sign, decimal digits, nothing else
// (white space around it aside). Numbers too large for the key saturate.
std::optional<long long> whole_number(std::string_view piece) {
    piece = common::trim(piece);
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    // Blank text or a lone sign is no number; _ver_tuple then counts the piece as 0.
    if (piece.empty()) return std::nullopt;
    long long n = 0;
    constexpr long long MAX = std::numeric_limits<long long>::max();
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        // Tested before multiplying, because signed overflow is undefined. Once at MAX, n stays
        // there whatever digits follow, and -MAX still fits the type.
        n = n > (MAX - d) / 10 ? MAX : n * 10 + d;
    }
    return negative ? -n : n;
}

// The text form of a member, trimmed: null (or a missing member) is "".
std::string trimmed_member(const json& manifest, const char* key) {
    return std::string(common::trim(common::text_of(common::member(manifest, key))));
}

// Empty text passes, since all_of holds on an empty range; its version key is then {0}.
bool is_plain_version(std::string_view text) {
    if (text.size() > MAX_VERSION_CHARS) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
               c == '+';
    });
}

}  // namespace

std::optional<version_manifest> read_manifest(const json& manifest, const std::vector<std::string>& keys) {
    if (!manifest.is_object() || manifest.empty()) return std::nullopt;
    version_manifest m;
    m.version = trimmed_member(manifest, "version");
    m.plain_version = is_plain_version(m.version);
    m.automatic = common::answer_flag(common::get_or(manifest, "auto", true));
    for (const char* name : {"download", "mirror"}) {
        const json& value = common::member(manifest, name);
        if (!value.is_string()) continue;
        std::string url(common::trim(value.get_ref<const std::string&>()));
        // A mirror with the same address as the download is dropped, so self_update does not try
        // one address twice.
        bool listed = std::any_of(m.sources.begin(), m.sources.end(), [&](const auto& s) { return s.url == url; });
        if (!url.empty() && !listed) m.sources.push_back({name, url});
    }
    m.sha256 = common::to_lower(trimmed_member(manifest, "sha256"));
    m.info_url = trimmed_member(manifest, "info_url");
    const json& signature = common::member(manifest, "signature");
    // Verified over the normalised values, the same ones the record carries on to the version
    // comparison and the package's digest check.
    m.signed_by_team = signature.is_string() &&
                       _signed_by(_signed_text(m.version, m.sha256), signature.get_ref<const std::string&>(), keys);
    return m;
}

std::optional<version_manifest> fetch_latest_version(const config::settings& cfg) {
    try {
        std::string url(common::trim(cfg.version_url));
        if (url.empty()) return std::nullopt;
        long long seconds = common::floor_div(platform::now_utc_us(), common::k_us_per_s);
        // The changing seconds make each request's address differ, so a cache keyed by address
        // does not answer with an old manifest.
        url += (url.find('?') == std::string::npos ? "?t=" : "&t=") + std::to_string(seconds);
        platform::http_headers headers = {
            {"Cache-Control", "no-cache, no-store"},
            {"Pragma", "no-cache"},
            {"User-Agent", USER_AGENT},
        };
        platform::http_response r = platform::http_get(url, headers, {MANIFEST_TIMEOUT_S, MANIFEST_DEADLINE_S, MANIFEST_MAX_BYTES});
        if (!platform::is_success(r.status)) return std::nullopt;
        std::string_view body = r.body;
        if (common::starts_with(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
        if (!common::is_valid_utf8(body)) return std::nullopt;
        auto parsed = common::parse_json(body, false);
        if (!parsed) return std::nullopt;
        return read_manifest(*parsed);
    } catch (...) {
        return std::nullopt;
    }
}

std::string shown_version(const version_manifest& manifest) {
    // Cut first, then escaped, so no escape sequence is split; the result can therefore exceed
    // MAX_VERSION_CHARS.
    return common::escape_controls(common::cp_head(manifest.version, MAX_VERSION_CHARS));
}

std::vector<long long> _ver_tuple(const json& value) {
    std::string text = common::text_of(value);
    std::vector<long long> key;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        // On the last piece dot is npos, and substr clamps the oversized count to the end of the
        // text. "2.29.0-beta" gives {2, 29, 0}, as "0-beta" is no whole number; a trailing dot
        // adds a 0.
        key.push_back(whole_number(std::string_view(text).substr(start, dot - start)).value_or(0));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return key;
}

}  // namespace tavelin::update
