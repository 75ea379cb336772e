#include "update/manifest.h"

#include <update_keys.h>

#include <algorithm>
#include <limits>

#include "common/base64.h"
#include "common/text_case.h"
#include "platform/digest.h"
#include "common/text.h"
#include "common/time.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/local_time.h"

namespace tavelin::update {

namespace {

constexpr std::int64_t US_PER_MINUTE = 60 * common::k_us_per_s;

// A whole piece of a version: optional sign, decimal digits, nothing else
// (white space around it aside). Numbers too large for the key saturate.
std::optional<long long> whole_number(std::string_view piece) {
    piece = common::trim(piece);
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    long long n = 0;
    constexpr long long MAX = std::numeric_limits<long long>::max();
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        n = n > (MAX - d) / 10 ? MAX : n * 10 + d;
    }
    return negative ? -n : n;
}

// The text form of a record's value: null is the empty text.
std::string trimmed_text(const json& value) { return std::string(common::trim(common::text_of(value))); }

json read_record(const std::filesystem::path& path) {
    auto data = platform::read_json_file(path, false);
    if (!data || !data->is_object()) return json::object();
    return *data;
}

// Records are replaced whole; a failure to write is no one's concern.
void write_record(const std::filesystem::path& path, const json& record) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    try {
        platform::write_file_atomic(path, common::dump_line(record));
    } catch (const platform::file_error&) {
        // A record that cannot be written is one the next reader finds absent.
    }
}

// A record dated more than a day ahead was written under a clock set wrong
// (set back since, most often) or by hand: it counts as no record, so that it
// neither blocks updates nor hides a version for good.
bool dated_ahead(const json& value) {
    auto t = _parse_record_time(value);
    return t && _elapsed_us(*t) < -RECORD_AHEAD_HOURS * 60 * US_PER_MINUTE;
}

}  // namespace

std::optional<common::date_time> _parse_record_time(const json& value) {
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    if (common::ends_with(text, "Z") || common::ends_with(text, "z")) text = text.substr(0, text.size() - 1) + "+00:00";
    return common::parse_iso(text);
}

std::int64_t _elapsed_us(const common::date_time& t) {
    common::date_time now = platform::now_local();
    return t.offset_us ? now.instant_us() - t.instant_us() : now.wall_us - t.wall_us;
}

std::vector<long long> _ver_tuple(const json& value) {
    std::string text = common::text_of(value);
    std::vector<long long> key;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        key.push_back(whole_number(std::string_view(text).substr(start, dot - start)).value_or(0));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return key;
}

std::optional<json> fetch_latest_version(const config::settings& cfg) {
    try {
        std::string url(common::trim(cfg.version_url));
        if (url.empty()) return std::nullopt;
        long long seconds = common::floor_div(platform::now_utc_us(), common::k_us_per_s);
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
        return common::parse_json(body, false);
    } catch (...) {
        return std::nullopt;
    }
}

std::string _signed_text(const json& manifest) {
    return "tavelin-update-v1\n" + trimmed_text(common::member(manifest, "version")) + "\n" +
           common::to_lower(trimmed_text(common::member(manifest, "sha256")));
}

std::optional<std::string> _der_signature_rs(std::string_view der) {
    // SEQUENCE { INTEGER r, INTEGER s }, short lengths only (a P-256
    // signature is at most 72 bytes), each integer positive and minimal.
    if (der.size() < 8 || static_cast<unsigned char>(der[0]) != 0x30) return std::nullopt;
    if (static_cast<unsigned char>(der[1]) != der.size() - 2) return std::nullopt;
    std::string rs;
    std::size_t at = 2;
    for (int k = 0; k < 2; ++k) {
        if (at + 2 > der.size() || der[at] != 0x02) return std::nullopt;
        std::size_t len = static_cast<unsigned char>(der[at + 1]);
        at += 2;
        if (len == 0 || len > 33 || at + len > der.size()) return std::nullopt;
        std::string_view n = der.substr(at, len);
        at += len;
        if (static_cast<unsigned char>(n[0]) & 0x80) return std::nullopt;  // negative
        if (n[0] == 0) {
            // A leading zero only where the next byte would read as negative.
            if (len == 1 || !(static_cast<unsigned char>(n[1]) & 0x80)) return std::nullopt;
            n.remove_prefix(1);
        }
        if (n.size() > 32) return std::nullopt;
        rs.append(32 - n.size(), '\0');
        rs.append(n);
    }
    if (at != der.size()) return std::nullopt;
    return rs;
}

bool _signed_by(const json& manifest, const std::vector<std::string>& keys) {
    const json& signature = common::member(manifest, "signature");
    if (!signature.is_string()) return false;
    auto der = common::base64_decode(common::trim(signature.get_ref<const std::string&>()));
    if (!der) return false;
    auto rs = _der_signature_rs(*der);
    if (!rs) return false;
    const std::string text = _signed_text(manifest);
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& key) { return platform::ecdsa_p256_verify(key, text, *rs); });
}

bool manifest_trusted(const json& manifest) {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto& point : build::update_public_keys) out.emplace_back(point.begin(), point.end());
        return out;
    }();
    return keys.empty() || _signed_by(manifest, keys);
}

std::optional<std::string> published_version(const json& manifest) {
    std::string text(common::trim(common::text_of(common::member(manifest, "version"))));
    if (text.size() > MAX_VERSION_CHARS) return std::nullopt;
    for (char c : text) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                     c == '-' || c == '+';
        if (!plain) return std::nullopt;
    }
    return text;
}

std::filesystem::path _update_attempt_path() { return config::install_dir() / "update_attempt.json"; }

json _update_attempt_read() {
    json record = read_record(_update_attempt_path());
    if (dated_ahead(common::member(record, "at"))) return json::object();
    return record;
}

void _update_attempt_write(const json& version, std::string_view origine) {
    try {
        json record = json::object();
        record["version"] = common::text_of(version);
        record["at"] = common::format_iso_local(platform::now_local());
        record["from"] = config::APP_VERSION;
        record["origine"] = std::string(origine);
        write_record(_update_attempt_path(), record);
    } catch (...) {
        // Without the record the anti-loop guard forgets this attempt, nothing more.
    }
}

std::optional<bool> update_outcome_check(const common::log_fn& log, const notify_fn& notify) {
    try {
        json record = _update_attempt_read();
        // The record is a file anyone may have written: its texts are escaped
        // wherever they are logged or shown.
        std::string target = common::escape_controls(trimmed_text(common::member(record, "version")));
        if (target.empty() || common::truthy_member(record, "verifiee")) return std::nullopt;
        if (auto at = _parse_record_time(common::member(record, "at")))
            if (_elapsed_us(*at) < OUTCOME_GUARD_MINUTES * US_PER_MINUTE) return std::nullopt;

        bool reached = _ver_tuple(config::APP_VERSION) >= _ver_tuple(target);
        record["verifiee"] = true;
        record["resultat"] = reached ? "aboutie" : "non_aboutie";
        write_record(_update_attempt_path(), record);

        if (reached) {
            common::log_line(log, "  [maj] mise à jour vers " + target + " confirmée (version en cours : " +
                                      config::APP_VERSION + ").");
            return true;
        }
        auto stored = [&](const char* key) {
            const json& v = common::member(record, key);
            return v.is_null() ? std::string("?") : common::escape_controls(common::as_text(v));
        };
        common::log_line(log, "  [maj] ATTENTION : la mise à jour vers " + target +
                                  " n'a PAS abouti — la version en cours est toujours " + config::APP_VERSION +
                                  ". Tentative du " + stored("at") + " (" + stored("origine") + ").");
        if (notify) {
            try {
                notify("La dernière mise à jour (v" + target + ") ne s'est pas installée. Version en cours : v" +
                       config::APP_VERSION + ".");
            } catch (...) {
                // The log line above already says it; the notice is a courtesy.
            }
        }
        return false;
    } catch (...) {
        return std::nullopt;
    }
}

std::filesystem::path _snooze_path() { return config::install_dir() / "update_snooze.json"; }

bool update_snoozed(const json& version) {
    try {
        json record = read_record(_snooze_path());
        const json& refused = common::member(record, "version");
        if (!refused.is_string() || refused.get<std::string>() != common::text_of(version)) return false;
        const json& until_value = common::member(record, "until");
        if (dated_ahead(until_value)) return false;
        auto until = _parse_record_time(until_value);
        return until && _elapsed_us(*until) < 0;
    } catch (...) {
        return false;
    }
}

void snooze_update(const json& version, double hours) {
    try {
        common::date_time until = platform::now_local();
        until.wall_us += static_cast<std::int64_t>(hours * 3600.0 * common::k_us_per_s);
        json record = json::object();
        record["version"] = common::text_of(version);
        record["until"] = common::format_iso_local(until);
        write_record(_snooze_path(), record);
    } catch (...) {
        // The refusal is then asked again at the next offer.
    }
}

}  // namespace tavelin::update
