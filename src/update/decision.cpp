/*
 * Judges a manifest for one road by running checks in a fixed order and returning at the first
 * that matches, so later checks may rely on what earlier ones settled. The facts arrive as plain
 * values and callbacks, which lets a caller replace one of them, as the daily run does with the
 * running version.
 */
#include "update/decision.h"

#include "config/config.h"
#include "update/update_records.h"

namespace tavelin::update {

update_facts program_facts() {
    return {!team_keys().empty(), config::APP_VERSION, _update_attempt_read,
            [](const std::string& version) { return update_snoozed(version); }};
}

// Pieces compare as numbers, not text: 2.10.0 is newer than 2.9.0, because 10 > 9 in the second
// place.
bool is_newer(const std::string& version, const std::string& running) {
    return _ver_tuple(version) > _ver_tuple(running);
}

update_verdict decide_update(const std::optional<version_manifest>& manifest, update_road road,
                             const update_facts& facts) {
    if (!manifest) return update_verdict::no_manifest;
    // Before anything is read further, recorded or shown: only the team publishes.
    if (facts.keys_built_in && !manifest->signed_by_team) return update_verdict::not_signed;
    if (!manifest->plain_version) return update_verdict::invalid_version;
    if (!is_newer(manifest->version, facts.running_version)) return update_verdict::up_to_date;

    if (road == update_road::unattended) {
        if (!manifest->automatic) return update_verdict::automatic_off;
        // Any attempt at the same version counts, a daily run's or the tray's.
        json record = facts.attempt ? facts.attempt() : json::object();
        const json& tried = common::member(record, "version");
        if (tried.is_string() && tried.get_ref<const std::string&>() == manifest->version) {
            auto at = _parse_record_time(common::member(record, "at"));
            // An attempt 5 h 59 min old still blocks, one exactly 6 h old does not. A record whose
            // time cannot be parsed blocks nothing.
            if (at && _elapsed_us(*at) < std::int64_t(ANTI_LOOP_HOURS) * 3600 * common::k_us_per_s)
                return update_verdict::tried_recently;
        }
    }
    if (road == update_road::tray_watch && facts.snoozed && facts.snoozed(manifest->version))
        return update_verdict::refused;
    return update_verdict::go;
}

}  // namespace tavelin::update
